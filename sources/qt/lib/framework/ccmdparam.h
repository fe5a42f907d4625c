#pragma once

#include "sources/qt/lib/kernel/cpropertyobject.h"

#include <QMap>
#include <QString>

#include <functional>

// One switch of the command line.
struct CCmdParamRecord
{
    QString switchText; // e.g. "-c:"; a switch containing ':' takes a value
    QString help;
    QString key;        // lower case
    QString value;      // the default, later the value found ("1" for a switch without value)
    int flags = 0;      // CCmdParam::Hidden | Present | Mandatory
    QString defaultValue; // the value given at registration, listed by the usage text
};

// The command line of a framework application: a table of known switches
// filled from argc/argv. Arguments of the form key=value that match no switch
// become data fields of this object. The table also gives the HTML usage text
// and the command line rebuilt from the recognised arguments.
class CCmdParam : public CPropertyObject
{
    Q_OBJECT
public:
    enum Flags { Hidden = 1, Present = 2, Mandatory = 4 };

    // Shows an HTML text to the user (the application's message box: no
    // parent, icon Information, one button Ok). The default writes the text,
    // without its markup, to standard error.
    using MessageHandler = std::function<void(const QString& html)>;
    static void setMessageHandler(const MessageHandler& handler);

    CCmdParam(int& argc, char** argv);
    ~CCmdParam() override;

    // Adds (or replaces) the switch of key (any case); an empty key adds nothing.
    void addParam(const QString& switchText, const QString& help, const QString& key, int flags = 0,
                  const QString& defaultValue = QString());

    // False when the program should end: help was shown, or a mandatory switch is missing.
    bool parse(bool showHidden = false);

    bool isSet(const QString& key) const;
    QString value(const QString& key) const;
    bool setValue(const QString& key, const QString& value);
    bool setPresent(const QString& key, bool present);
    bool hasParam(const QString& key) const;

    QString commandLine() const { return m_commandLine; }
    // The HTML usage text: every switch with its help text and, when it was
    // registered with one, its default value.
    QString usage(bool showHidden = false) const;
    // The same as plain text for a terminal, one switch a line.
    QString plainUsage(bool showHidden = false) const;

    // Whether an argument asks for help: "-h" or "--help", in any case.
    static bool isHelpArgument(const QString& arg);
    // Whether a command line asks for help (before any application object
    // exists: help needs no window).
    static bool asksForHelp(int argc, char** argv);

    QString fileName() const { return m_fileName; }
    QString baseName() const { return m_baseName; }
    const QMap<QString, CCmdParamRecord>& params() const { return m_params; }

private:
    void scan(bool helpPass);
    static void showMessage(const QString& html);

    QString m_fileName;
    QString m_baseName;
    int& m_argc;
    char** m_argv;
    QMap<QString, CCmdParamRecord> m_params;
    QString m_commandLine;
};
