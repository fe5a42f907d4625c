#pragma once

#include "sources/qt/lib/kernel/cpropertyobject.h"

#include <QList>
#include <QString>
#include <QStringList>

class QIODevice;
class CReader;
class CTopic;
class CLanguageTopic;
class CEnvTopic;
class CWizardTopic;
class CHostwizardTopic;

// A profile file: named sections ("[ name ]" headers) of Latin-1 lines. The
// sections "language.ini", "env.ini", "wizard.ini" and "hostwizard.ini" are
// of their own kinds; any other name is a plain section. The variables of
// "env.ini" are mirrored as the profile's data fields.
//
// When a name is used by more than one section, the first one counts: it is
// the one topic() finds, and the same one is used for the required-variable
// check, the data fields and the properties below.
class CProfile : public CPropertyObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList wizardAddedPages READ wizardAddedPages)
    Q_PROPERTY(QStringList hostwizardIncludefileList READ hostwizardIncludefileList)

public:
    enum { ErrorNotValid = 2 };

    explicit CProfile(QObject* parent = nullptr, const char* name = nullptr);
    // Copies the property object and clones every section.
    CProfile(const CProfile& other);
    CProfile& operator=(const CProfile& other) = delete;
    ~CProfile() override;

    // Reads the profile from an open device, replacing the sections and the
    // variables of an earlier load. True when the profile has a
    // "language.ini" and an "env.ini" section, the four required variables are
    // not empty and no input was refused; otherwise false and 2 is stored
    // through error. The sections read stay available either way, except
    // when the file is larger than the reader's bound: then none is kept.
    // The third argument is not used.
    bool load(QIODevice* device, int* error = nullptr, int unused = 0);

    CPropertyObject* clone() const override;
    // Sets the variable in the "env.ini" section and mirrors it as a data
    // field. False (nothing stored) without that section or with an empty
    // name.
    bool setProperty(const char* name, const QVariant& value) override;

    // The first section with exactly that name, or null.
    virtual CTopic* topic(const QString& name) const;

    // The value of the first definition of the variable in "env.ini"; a null
    // string without that section or variable.
    QString value(const QString& name) const;

    QStringList wizardAddedPages() const;
    QStringList hostwizardIncludefileList() const;

    const QList<CTopic*>& topics() const { return m_topics; }
    CLanguageTopic* languageTopic() const { return m_language; }
    CEnvTopic* envTopic() const { return m_env; }
    CWizardTopic* wizardTopic() const { return m_wizard; }
    CHostwizardTopic* hostwizardTopic() const { return m_hostwizard; }

    // Line separator of the text the profile produces.
    QString separator() const { return m_separator; }
    // What the last load refused or could not use, one message each.
    QStringList errors() const { return m_errors; }

    // The variables a usable profile must set.
    static QStringList requiredVariables();

private:
    CTopic* readTopic(CReader& reader);
    bool checkRequired() const;
    void clearTopics();
    void findSpecialTopics();

    QList<CTopic*> m_topics;
    CLanguageTopic* m_language = nullptr;
    CEnvTopic* m_env = nullptr;
    CWizardTopic* m_wizard = nullptr;
    CHostwizardTopic* m_hostwizard = nullptr;
    QString m_separator = QStringLiteral("\r\n");
    QStringList m_errors;
};
