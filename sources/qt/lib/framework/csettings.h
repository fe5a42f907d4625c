#pragma once

#include <QString>
#include <QStringList>

class QSettings;

// The application's persistent settings: one settings object on the
// registry stand-in's store (platform/registry/README.md), the current user's
// hive or, for global settings, the machine's. The path (domain, product)
// becomes the group "<domain>/<product>" below the hive's SOFTWARE key, so
// the domain "/Corvane/Diagnostics/" and the product "diagnostics" keep their
// entries under the registry key SOFTWARE\Corvane\Diagnostics\diagnostics.
class CSettings
{
public:
    CSettings();
    virtual ~CSettings();
    CSettings(const CSettings&) = delete;
    CSettings& operator=(const CSettings&) = delete;

    void setPath(const QString& domain, const QString& product, bool global);
    // Writes what was changed by re-creating the settings object.
    void flush();

    QString domain() const { return m_domain; }
    QString product() const { return m_product; }
    bool isGlobal() const { return m_global; }
    // The group below the hive's root that holds the entries.
    QString group() const;

    QString readEntry(const QString& key, const QString& def = QString(), bool* ok = nullptr) const;
    QStringList readListEntry(const QString& key, bool* ok = nullptr) const;
    int readNumEntry(const QString& key, int def = 0, bool* ok = nullptr) const;
    double readDoubleEntry(const QString& key, double def = 0.0, bool* ok = nullptr) const;
    bool readBoolEntry(const QString& key, bool def = false, bool* ok = nullptr) const;

    bool writeEntry(const QString& key, const QString& value);
    bool writeEntry(const QString& key, const char* value);
    bool writeEntry(const QString& key, const QStringList& value);
    bool writeEntry(const QString& key, int value);
    bool writeEntry(const QString& key, double value);
    bool writeEntry(const QString& key, bool value);
    // Further names of the text and integer writers.
    bool writeString(const QString& key, const QString& value) { return writeEntry(key, value); }
    bool writeNumber(const QString& key, int value) { return writeEntry(key, value); }

    // Names of the entries directly below key, and of its sub-keys.
    QStringList entryList(const QString& key) const;
    QStringList subkeyList(const QString& key) const;
    bool removeEntry(const QString& key);
    // Whether the entry key itself exists.
    bool exists(const QString& key) const;

private:
    void createSettings();
    bool written() const;

    QSettings* m_settings = nullptr;
    QString m_domain;
    QString m_product;
    bool m_global = false;
};
