#pragma once

#include "sources/qt/lib/framework/cosversion.h"
#include "sources/qt/lib/net/diagpacket.h"

#include <QDomNode>
#include <QObject>
#include <QString>
#include <QtGlobal>

class CDiagPageHost;
class CVersionListItem;
class QTreeWidget;
class QTreeWidgetItem;

// Controller of the Version page: a tree of software files with their
// versions, described by /configuration/VersionTab. Local files are read on
// this computer; files of the host service's computer are asked with request
// (13,2). Which parts apply is decided by the host's OS name, asked with
// (13,1) on every new connection. All requests carry the sender id 128.
//
// The main window builds it right after its form, with the form's versionList.
class CVersionTab : public QObject
{
    Q_OBJECT
public:
    static constexpr quint8 SENDERID_VERSION_TAB = 128;

    // Creates the root row "Corvane 740" in the list.
    CVersionTab(CDiagPageHost* host, QTreeWidget* versionList);
    ~CVersionTab() override;

    // The main window.
    CDiagPageHost* dialog() const { return m_host; }

    // At start-up (not connected, or view mode): connects the main window's
    // packets and builds the tree. In STATE_CONNECTED: asks the host's OS
    // name with (13,1), which rebuilds the tree when it arrives.
    void init();

    void sendRequest(quint8 control, quint8 reqtype, quint8 reqid, quint8 senderid);
    void sendPacket(PREQUEST_PACKET packet);

    // The first row, from start over its following siblings and, depth first,
    // their descendants, whose key or column 0 equals text exactly; or null.
    CVersionListItem* findItem(QTreeWidgetItem* start, const QString& text) const;

    // The path of a local file (local "yes") with its folder macros expanded;
    // %APP% is the directory of this program.
    static QString localFilePath(const QString& path);

    CVersionListItem* rootItem() const { return m_root; }
    QString hostOsName() const { return m_hostOsName; }

public slots:
    // Every packet with a non-zero sender id from the main window; only
    // (13,1) and (13,2) with sender id 128 are handled.
    void slotDataReceived(PREQUEST_PACKET packet);

protected:
    void buildTree(const QDomNode& node, QTreeWidgetItem* parent, int depth = 0);

private:
    void buildFromConfiguration();
    void requestFileVersion(const QString& path);

    CDiagPageHost* m_host;
    QTreeWidget* m_list;
    QString m_hostOsName;
    COSVersion m_localOs;
    CVersionListItem* m_root = nullptr;
    QString m_systemType;
    bool m_connected = false;
};
