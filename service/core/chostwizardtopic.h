#pragma once

#include "service/core/ctopic.h"

#include "sources/qt/lib/kernel/ctag.h"

#include <QList>
#include <QMap>
#include <QStringList>

// The "hostwizard.ini" section of a host-side installation: install entries
// (tags by name; only entries naming "software" are kept) and include files.
class CHostwizardTopic : public CTopic
{
public:
    CHostwizardTopic(CProfile* profile, const QString& name);
    CHostwizardTopic(const CHostwizardTopic& other) = default;
    CHostwizardTopic& operator=(const CHostwizardTopic& other) = default;
    ~CHostwizardTopic() override;

    bool parseLine(const QString& line) override;
    // Kept lines (comments included), then one "install" line per entry with
    // its tags in name order, then, only with keepTr, one "includefile" line
    // per include file.
    QString content(const QString& separator, bool keepTr = false,
                    bool withComments = false) const override;
    CTopic* clone() const override;

    const QList<QMap<QString, CTag>>& installEntries() const { return m_installs; }
    QStringList includeFiles() const { return m_includes; }

private:
    QList<QMap<QString, CTag>> m_installs;
    QStringList m_includes;
};
