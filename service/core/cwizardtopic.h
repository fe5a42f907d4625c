#pragma once

#include "service/core/ctopic.h"
#include "service/core/cwizarddef.h"

#include <QList>
#include <QStringList>

// The "wizard.ini" section: pages to add ("pgadd") and definitions ("def")
// grouped by their group key. Every line is kept as read.
class CWizardTopic : public CTopic
{
public:
    CWizardTopic(CProfile* profile, const QString& name);
    CWizardTopic(const CWizardTopic& other) = default;
    CWizardTopic& operator=(const CWizardTopic& other) = default;
    ~CWizardTopic() override;

    bool parseLine(const QString& line) override;
    // Every kept line, comments included, followed by the separator.
    QString content(const QString& separator, bool keepTr = false,
                    bool withComments = false) const override;
    CTopic* clone() const override;

    QStringList addedPages() const { return m_pages; }
    const QList<QList<CWizardDef>>& groups() const { return m_groups; }

private:
    void addDefinition(const CWizardDef& def);

    QStringList m_pages;
    QList<QList<CWizardDef>> m_groups;
};
