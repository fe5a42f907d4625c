#pragma once

#include "service/console/ccommandparameter.h"
#include "sources/qt/lib/kernel/cpropertyobject.h"
#include "sources/qt/lib/kernel/ctag.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>

class CConsoleCommand;

// What every console node's execute returns. The console root prints a
// message for 1 to 6 (see CCVConsole::resultMessage); 7 makes it enter the
// group that was reached.
enum ConsoleResult {
    eConsoleOk = 0,
    eConsoleUnknownWord = 1,
    eConsoleSyntaxError = 2,
    eConsoleInvalidParameter = 3,
    eConsoleMissingParameter = 4,
    eConsoleUnknownCommand = 5,
    eConsoleInternalError = 6,
    eConsoleGroupSelected = 7
};

// A node of the console tree. Inner nodes are command groups, leaves are
// commands, the root is the console itself (CCVConsole).
//
// A node owns the nodes in its children map (exact, case-sensitive names,
// sorted) and deletes them when it goes. Every node's Qt parent is the console
// root, never its group: output, the environment and the group path are
// forwarded to the Qt parent, so any node reaches the root in one step.
//
// Family files add their groups and commands as a table, one statement each:
//
//     CConsoleCommand* env = console->group("env", "Environment variable command group");
//     env->command("get", "Gets an environment variable.",
//                  {{"var", "var=<name>", "The name of the variable.", CCommandParameter::Mandatory}},
//                  [](CConsoleCommand& c) { c.output(c.envVariable(c.value("var")) + "\n"); return eConsoleOk; });
//
// The body runs only after the common parameter parsing succeeded; it reads
// its parameters with value()/hasProperty() and writes through output().
class CConsoleObject : public CPropertyObject
{
    Q_OBJECT
public:
    // Body of a declared command. The command is passed in; its parameters of
    // this call are its properties.
    using Body = std::function<int(CConsoleCommand& command)>;

    explicit CConsoleObject(QObject* parent = nullptr, const char* name = nullptr);
    ~CConsoleObject() override;

    virtual int notifyChildren();
    // Node dispatch: the walk one level down the tree.
    virtual int execute(const QString& line);
    virtual void setPrompt(const QString& prompt);
    virtual QString prompt() const;
    // One offset-labelled dump line per run of 16 bytes.
    virtual void hexDumpOffsets(ushort startOffset, const uchar* data, uint length, uint groupSize);
    // One dump line per run of 16 bytes, each with the same label.
    virtual void hexDump(const QString& label, const uchar* data, uint length, uint groupSize);
    // Two hex digits, either case; anything else (other length, other
    // characters) is 0.
    virtual uchar parseHexByte(const QString& text) const;
    // Four hex digits as a big-endian word; anything else is 0.
    virtual ushort parseHexWord(const QString& text) const;
    virtual void output(const QString& text);
    virtual QString envVariable(const QString& name) const;
    virtual void setEnvVariable(const QString& name, const QString& value);
    // Names the child and stores it under name; an entry of that name that is
    // already there is replaced, not deleted (its Qt parent still owns it).
    virtual void addCommand(const QString& name, CConsoleObject* child);
    virtual CConsoleObject* findCommand(const QString& name) const;
    // Deletes the child of that name; nothing when there is none.
    virtual void removeCommand(const QString& name);
    // Dump line labelled "0x" + offset (4 lower-case hex digits); the offset
    // then advances by 16 / groupSize (it counts groups, not bytes).
    virtual void hexDumpLineOffset(ushort& offset, const uchar* data, uint length, uint groupSize);
    virtual void hexDumpLine(const QString& label, const uchar* data, uint length, uint groupSize);
    virtual void enterGroup(const QString& name);
    virtual void setGroupPath(const QString& path);
    virtual void leaveGroup();
    virtual QString groupPath() const;

    // Names of the children, in map order.
    QStringList commandNames() const { return m_children.keys(); }
    // The Qt parent when it is a console node (the root for every tree node),
    // else null.
    CConsoleObject* consoleParent() const;
    // The console root: the Qt parent, or this node when it has none.
    CConsoleObject* consoleRoot();

    // Declarative building. Both create their node with the console root as
    // Qt parent and register it here under name.
    // A command group; when a group of that name is already here it is
    // returned as it is.
    CConsoleCommand* group(const QString& name, const QString& description);
    // A command with its parameter table and body. With rawArguments the
    // body gets the argument line unparsed (CConsoleCommand::arguments()) and
    // neither the built-in words nor the parameter parsing run.
    CConsoleCommand* command(const QString& name, const QString& description,
                             std::initializer_list<CCommandParameter::Decl> parameters,
                             Body body, bool rawArguments = false);
    // The same with a member function of an object that outlives the tree.
    template <class T>
    CConsoleCommand* command(const QString& name, const QString& description,
                             std::initializer_list<CCommandParameter::Decl> parameters,
                             T* object, int (T::*method)(CConsoleCommand&),
                             bool rawArguments = false)
    {
        return command(name, description, parameters,
                       [object, method](CConsoleCommand& c) { return (object->*method)(c); },
                       rawArguments);
    }

    // The text of one dump line as hexDumpLine writes it (label part and
    // hex/character part together).
    static QString hexDumpText(const QString& label, const uchar* data, uint length,
                               uint groupSize);

    // The words of a line, cut by the tag scanner.
    static QList<CTag> words(const QString& line);
    // The words' texts (CTag::toString) from index first on, joined with
    // single blanks.
    static QString joinWords(const QList<CTag>& words, int first);

protected:
    // The node dispatch. With navigationWords false, ".." and "exit" are no
    // built-in words here (a command takes them as ordinary words).
    int dispatch(const QString& line, bool navigationWords);
    // The help listing of this node ("help" with no further word).
    void printHelpListing();

private:
    QString m_prompt;
    // Guarded pointers: a node deleted behind the tree's back (for example by
    // its Qt parent while an orphaned group is cleaned up) is never deleted
    // twice.
    QMap<QString, QPointer<CConsoleObject>> m_children;
};
