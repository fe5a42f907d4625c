/*
 * Loads a profile by reading sections from a CReader. readTopic turns each "[name]" header into a
 * topic of the matching kind and lets that topic read its own lines, and load collects the topics.
 * findSpecialTopics then caches pointers to the first section of each special name. The env
 * section's variables are copied into the object's properties, and setProperty keeps the two in
 * step afterwards. The cached pointers point into m_topics, so clearTopics resets them whenever
 * the list is emptied.
 */
#include "service/core/cprofile.h"

#include "service/core/chostwizardtopic.h"
#include "service/core/cenvtopic.h"
#include "service/core/clanguagetopic.h"
#include "service/core/creader.h"
#include "service/core/cwizardtopic.h"

#include "sources/qt/lib/kernel/trace.h"

#include <QIODevice>

namespace {
const char* const kLanguage = "language.ini";
const char* const kEnv = "env.ini";
const char* const kWizard = "wizard.ini";
const char* const kHostwizard = "hostwizard.ini";
}

CProfile::CProfile(QObject* parent, const char* name)
    : CPropertyObject(parent, name)
{
}

CProfile::CProfile(const CProfile& other)
    : CPropertyObject(other)
    , m_separator(other.m_separator)
    , m_errors(other.m_errors)
{
    for (const CTopic* topic : other.m_topics) {
        CTopic* copy = topic->clone();
        copy->setProfile(this);
        m_topics.append(copy);
    }
    // The other profile's cached pointers refer to its own topics, so they are looked up again
    // among the clones.
    findSpecialTopics();
    setObjectName(other.objectName());
}

CProfile::~CProfile()
{
    clearTopics();
}

QStringList CProfile::requiredVariables()
{
    return QStringList() << QStringLiteral("CONF_REGION") << QStringLiteral("CONF_PROVIDER")
                         << QStringLiteral("CONF_SERVICE") << QStringLiteral("CONF_TPVERSION");
}

void CProfile::clearTopics()
{
    // The list owns the topics; the special pointers are nulled with it so none is left pointing
    // at a deleted topic.
    qDeleteAll(m_topics);
    m_topics.clear();
    m_language = nullptr;
    m_env = nullptr;
    m_wizard = nullptr;
    m_hostwizard = nullptr;
}

// The special sections are the first of each name, as topic() finds them.
void CProfile::findSpecialTopics()
{
    m_language = dynamic_cast<CLanguageTopic*>(topic(QLatin1String(kLanguage)));
    m_env = dynamic_cast<CEnvTopic*>(topic(QLatin1String(kEnv)));
    m_wizard = dynamic_cast<CWizardTopic*>(topic(QLatin1String(kWizard)));
    m_hostwizard = dynamic_cast<CHostwizardTopic*>(topic(QLatin1String(kHostwizard)));
}

bool CProfile::load(QIODevice* device, int* error, int)
{
    clearTopics();
    m_errors.clear();
    // The variables of an earlier load go with its sections.
    const QStringList oldFields = dataFields().keys();
    for (const QString& field : oldFields)
        CPropertyObject::removeProperty(field.toLatin1().constData());

    // A missing or closed device still reaches findSpecialTopics and the required-variable check,
    // and the load then returns false.
    if (!device || !device->isOpen() || !device->isReadable()) {
        m_errors.append(QStringLiteral("Profile device is not open for reading"));
        trace("PROFILE") << m_errors.last();
    } else {
        CReader reader(device);
        while (!reader.atEnd()) {
            // A null result, for a skipped header or a stray line outside any section, is not
            // stored, and the loop goes on until the reader is exhausted.
            CTopic* section = readTopic(reader);
            if (section)
                m_topics.append(section);
        }
        m_errors += reader.errors();
        if (reader.overflowed()) {
            // A cut file is not used at all rather than in part.
            clearTopics();
        }
    }

    findSpecialTopics();
    if (m_env) {
        const QStringList names = m_env->names();
        for (const QString& name : names)
            CPropertyObject::setProperty(name.toLatin1().constData(), value(name));
    }

    // Both must hold: with all required variables set but one refused line, load still returns
    // false.
    const bool ok = checkRequired() && m_errors.isEmpty();
    if (!ok && error)
        *error = ErrorNotValid;
    return ok;
}

CTopic* CProfile::readTopic(CReader& reader)
{
    while (!reader.atEnd()) {
        const QString line = reader.readLine().trimmed();
        if (line.isEmpty())
            continue;

        // close < 1 covers a line without '[' and one with no ']' after it; "[]" gives close 1 and
        // an empty name, which becomes a plain section.
        const int close = line.startsWith(QLatin1Char('[')) ? line.indexOf(QLatin1Char(']'), 1) : -1;
        if (close < 1) {
            if (line.startsWith(QLatin1Char('['))) {
                const QString message =
                    QStringLiteral("Profile line %1: section header without ']', section skipped")
                        .arg(reader.lineNumber());
                m_errors.append(message);
                trace("PROFILE") << message;
            }
            // The non-header line has already been consumed and is dropped; the caller starts
            // again at the next line, so lines before the first header are lost one by one.
            return nullptr;
        }

        const QString name = line.mid(1, close - 1).trimmed();
        CTopic* section;
        if (name == QLatin1String(kLanguage))
            section = new CLanguageTopic(this, name);
        else if (name == QLatin1String(kEnv))
            section = new CEnvTopic(this, name);
        else if (name == QLatin1String(kWizard))
            section = new CWizardTopic(this, name);
        else if (name == QLatin1String(kHostwizard))
            section = new CHostwizardTopic(this, name);
        else
            section = new CTopic(this, name);
        // The section consumes its own lines from the same reader before the next header is looked
        // for.
        section->read(reader);
        return section;
    }
    return nullptr;
}

bool CProfile::checkRequired() const
{
    if (!m_language || !m_env)
        return false;
    const QStringList names = requiredVariables();
    for (const QString& name : names) {
        // value() gives an empty string both for a missing variable and for an empty one, so
        // either fails the check.
        if (value(name).isEmpty())
            return false;
    }
    return true;
}

CTopic* CProfile::topic(const QString& name) const
{
    for (CTopic* section : m_topics) {
        if (section->name() == name)
            return section;
    }
    return nullptr;
}

QString CProfile::value(const QString& name) const
{
    return m_env ? m_env->value(name) : QString();
}

CPropertyObject* CProfile::clone() const
{
    return new CProfile(*this);
}

bool CProfile::setProperty(const char* name, const QVariant& value)
{
    const QString key = QString::fromLatin1(name);
    // Without an env section, or with an empty name, neither the section nor the base property is
    // changed.
    if (!m_env || key.isEmpty())
        return false;
    m_env->setValue(key, value.toString());
    // The data field holds the plain value, as a load would give it.
    return CPropertyObject::setProperty(name, m_env->value(key));
}

QStringList CProfile::wizardAddedPages() const
{
    return m_wizard ? m_wizard->addedPages() : QStringList();
}

QStringList CProfile::hostwizardIncludefileList() const
{
    return m_hostwizard ? m_hostwizard->includeFiles() : QStringList();
}
