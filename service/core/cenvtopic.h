#pragma once

#include "service/core/cenvset.h"
#include "service/core/ctopic.h"

#include <QList>
#include <QStringList>

// The "env.ini" section: environment variables, one CEnvSet per line.
class CEnvTopic : public CTopic
{
public:
    CEnvTopic(CProfile* profile, const QString& name);
    CEnvTopic(const CEnvTopic& other) = default;
    CEnvTopic& operator=(const CEnvTopic& other) = default;
    ~CEnvTopic() override;

    bool parseLine(const QString& line) override;
    // Every environment line (CEnvSet::toString with keepTr) followed by the
    // separator; comments and lines without a variable as they were read.
    QString content(const QString& separator, bool keepTr = false,
                    bool withComments = false) const override;
    CTopic* clone() const override;

    // Names of the lines that define a variable, in line order.
    QStringList names() const;
    // Plain value of the first line defining the variable; null when none.
    QString value(const QString& name) const;
    // Sets the first line of the variable, or appends a new line.
    void setValue(const QString& name, const QString& value);

    const QList<CEnvSet>& envLines() const { return m_env; }

private:
    int indexOf(const QString& name) const;

    QList<CEnvSet> m_env;
};
