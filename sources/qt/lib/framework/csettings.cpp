/*
 * Reads and writes typed entries in the registry store opened by openRegistry, under the group
 * built from the domain and the product. createSettings replaces the QSettings object whenever the
 * path changes or flush is called. Through ok, string and list reads report whether the key
 * exists, while number and boolean reads report whether the stored text converted. Writes report
 * whether the store is writable and free of errors.
 */
#include "sources/qt/lib/framework/csettings.h"

#include "sources/qt/lib/kernel/settingsstore.h"
#include "sources/qt/lib/kernel/winkernel/cregistrykey.h"

#include <QSettings>
#include <QVariant>

namespace {

QStringList withoutMarker(QStringList names)
{
    // Drops the name given by CRegistryKey::hiddenValueName from key lists, so it never appears as
    // an entry.
    names.removeAll(CRegistryKey::hiddenValueName());
    return names;
}

QStringList childrenOf(QSettings* s, const QString& key, bool groups)
{
    // An empty key or "/" lists the current group itself. Any other key is entered and left again,
    // so the object's group is unchanged afterwards.
    if (key.isEmpty() || key == QLatin1String("/"))
        return groups ? s->childGroups() : withoutMarker(s->childKeys());
    s->beginGroup(key);
    QStringList list = groups ? s->childGroups() : withoutMarker(s->childKeys());
    s->endGroup();
    return list;
}

// A registry string list is stored as a list holding one string list.
QStringList listOf(const QVariant& v)
{
    // A value read as a list holding exactly one string list gives that inner list; any other
    // value goes through toStringList.
    if (v.userType() == QMetaType::QVariantList) {
        const QVariantList list = v.toList();
        if (list.size() == 1 && list.first().userType() == QMetaType::QStringList)
            return list.first().toStringList();
    }
    return v.toStringList();
}

} // namespace

CSettings::CSettings()
{
    createSettings();
}

CSettings::~CSettings()
{
    delete m_settings;
}

QString CSettings::group() const
{
    // Empty parts are dropped: domain "a/b" with product "c" gives "a/b/c", and an empty domain
    // with product "p" gives "p" rather than "/p".
    const QStringList parts = (m_domain + QLatin1Char('/') + m_product).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.join(QLatin1Char('/'));
}

void CSettings::createSettings()
{
    delete m_settings;
    // The old object is deleted first, which writes its pending changes. The global flag selects
    // the local-machine hive, otherwise the current user's.
    m_settings = openRegistry(m_global ? RegistryHive::LocalMachine : RegistryHive::CurrentUser).release();
    const QString g = group();
    if (!g.isEmpty())
        m_settings->beginGroup(g);
}

void CSettings::setPath(const QString& domain, const QString& product, bool global)
{
    m_domain = domain;
    m_product = product;
    m_global = global;
    createSettings();
}

void CSettings::flush()
{
    createSettings(); // deleting the old object writes its changes
}

QString CSettings::readEntry(const QString& key, const QString& def, bool* ok) const
{
    const bool found = m_settings->contains(key);
    if (ok)
        *ok = found;
    return found ? m_settings->value(key).toString() : def;
}

QStringList CSettings::readListEntry(const QString& key, bool* ok) const
{
    const bool found = m_settings->contains(key);
    if (ok)
        *ok = found;
    return found ? listOf(m_settings->value(key)) : QStringList();
}

int CSettings::readNumEntry(const QString& key, int def, bool* ok) const
{
    bool converted = false;
    int value = def;
    if (m_settings->contains(key)) {
        // The stored text is trimmed before conversion, so " 42 " reads as 42. "4x" gives def with
        // ok false, as does a missing key.
        value = m_settings->value(key).toString().trimmed().toInt(&converted);
        if (!converted)
            value = def;
    }
    if (ok)
        *ok = converted;
    return value;
}

double CSettings::readDoubleEntry(const QString& key, double def, bool* ok) const
{
    bool converted = false;
    double value = def;
    if (m_settings->contains(key)) {
        value = m_settings->value(key).toString().trimmed().toDouble(&converted);
        if (!converted)
            value = def;
    }
    if (ok)
        *ok = converted;
    return value;
}

bool CSettings::readBoolEntry(const QString& key, bool def, bool* ok) const
{
    bool converted = false;
    bool value = def;
    if (m_settings->contains(key)) {
        // Only the four true words and the four false words are recognised, in any case and with
        // surrounding spaces; any other text keeps def and sets ok to false.
        const QString text = m_settings->value(key).toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("on")
            || text == QLatin1String("yes")) {
            value = true;
            converted = true;
        } else if (text == QLatin1String("false") || text == QLatin1String("0") || text == QLatin1String("off")
                   || text == QLatin1String("no")) {
            value = false;
            converted = true;
        }
    }
    if (ok)
        *ok = converted;
    return value;
}

bool CSettings::written() const
{
    // Reports the store's overall state after the write, so an earlier error also makes this write
    // return false.
    return m_settings->isWritable() && m_settings->status() == QSettings::NoError;
}

bool CSettings::writeEntry(const QString& key, const QString& value)
{
    m_settings->setValue(key, value);
    return written();
}

bool CSettings::writeEntry(const QString& key, const char* value)
{
    return writeEntry(key, QString::fromUtf8(value));
}

bool CSettings::writeEntry(const QString& key, const QStringList& value)
{
    m_settings->setValue(key, value);
    return written();
}

bool CSettings::writeEntry(const QString& key, int value)
{
    m_settings->setValue(key, value);
    return written();
}

bool CSettings::writeEntry(const QString& key, double value)
{
    m_settings->setValue(key, value);
    return written();
}

bool CSettings::writeEntry(const QString& key, bool value)
{
    m_settings->setValue(key, value);
    return written();
}

QStringList CSettings::entryList(const QString& key) const
{
    return childrenOf(m_settings, key, false);
}

QStringList CSettings::subkeyList(const QString& key) const
{
    return childrenOf(m_settings, key, true);
}

bool CSettings::removeEntry(const QString& key)
{
    // A missing key gives false without touching the store.
    if (!m_settings->contains(key))
        return false;
    m_settings->remove(key);
    return written();
}

bool CSettings::exists(const QString& key) const
{
    // An empty key gives false without asking the store.
    return !key.isEmpty() && m_settings->contains(key);
}
