#pragma once

// The host service's system core for the fuzz targets that reach it: the
// real CCv740Service, configured from a small configuration in a file tree of
// its own, with no TCP front end (its server factory makes none) and the
// debug commands switched on.

#include <QByteArray>
#include <QString>

#include <memory>

class CCv740Service;

namespace fuzz {

class HostCore
{
public:
    // A fresh file tree below the scratch folder, named name (emptied first),
    // and a core configured in it; extraProperties are further
    // <property name=... value=.../> elements of the service.
    explicit HostCore(const QString& name, const QByteArray& extraProperties = QByteArray());
    ~HostCore();
    HostCore(const HostCore&) = delete;
    HostCore& operator=(const HostCore&) = delete;

    CCv740Service* core() const { return m_core.get(); }
    // The core's root folder and its file system root (root + "/filesystem").
    QString root() const { return m_root; }
    QString fileSystemRoot() const { return m_root + QStringLiteral("/filesystem"); }
    // Whether configure() succeeded.
    bool isReady() const { return m_ready; }

private:
    QString m_root;
    std::unique_ptr<CCv740Service> m_core;
    bool m_ready = false;
};

} // namespace fuzz
