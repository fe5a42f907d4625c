#pragma once

#include "app/diagnostics/citemfactory.h"
#include "sources/qt/lib/net/diagpacket.h"

#include <QDomElement>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

class CDiagPageHost;
class CPropertyItem;
class QDomDocument;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// Controller of the Advanced page: fills the item list with the diagnostic
// items described by /configuration/AdvancedTab, sends an item's request when
// it is selected or expanded, routes each reply to its item by sender id,
// refreshes the open items, shows raw reply bodies in the hex view, saves the
// tree with fresh values into a dump file, and in view mode shows a dump file
// instead of the live tree.
//
// The main window builds it right after its form, with the form's widgets:
// propertyList, dataDump (may be deleted later by the main window; the page
// then sees no hex view), buttonRefresh and buttonSave.
class CAdvancedTab : public QObject
{
    Q_OBJECT
public:
    // Asks for the dump file name to save to; empty = cancelled.
    using FileNameProvider = std::function<QString(QWidget* parent)>;

    CAdvancedTab(CDiagPageHost* host, QTreeWidget* propertyList, QPlainTextEdit* dataDump,
                 QPushButton* buttonRefresh, QPushButton* buttonSave);
    ~CAdvancedTab() override;

    // The main window.
    CDiagPageHost* dialog() const { return m_host; }

    // Called once by the main window's init after the pages were chosen:
    // connects the signals and builds the tree (from the configuration, or in
    // view mode from the dump file named on the command line).
    void init();

    // Follow-up requests of the items; each counts one pending reply while a
    // dump is collected, then goes to the main window.
    void sendRequest(quint8 control, quint8 reqtype, quint8 reqid, quint8 senderid);
    void sendPacket(PREQUEST_PACKET packet);

    // The row that owns a sender id, or null.
    CPropertyItem* itemBySenderId(quint8 senderid) const;
    // A text of the form tr(...) loses "tr(" and the last character and, with
    // translate set, is translated in the context "configuration"; any other
    // text is returned unchanged.
    static QString translateValue(const QString& text, bool translate);

    CPropertyItem* rootItem() const { return m_root; }
    // True while a dump is being collected.
    bool isDumpPending() const { return m_dumpDocument != nullptr; }
    int pendingReplies() const { return m_pending; }
    QString dumpFileName() const { return m_dumpFileName; }

    // Starts collecting a dump into fileName (what the Save button does after
    // asking for the name). False when a dump is already being collected.
    // A file that cannot be written keeps its old content; once the event
    // loop runs, the user is told with "Failed to write dump file <name>".
    bool saveDump(const QString& fileName);
    // Where the save-file dialog starts: the name CV740.xml in the user's
    // home folder.
    static QString defaultDumpFilePath();
    // Replaces the save-file dialog (tests); an empty function restores it.
    void setFileNameProvider(const FileNameProvider& provider);

public slots:
    // Every packet with a non-zero sender id from the main window.
    void slotDataReceived(PREQUEST_PACKET packet);
    // A row was selected or expanded: sends its request.
    void slotItemTriggered(QTreeWidgetItem* item);
    void slotSaveClicked();
    void slotRefreshClicked();

private slots:
    void slotCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);

private:
    bool loadDumpFile(const QString& fileName);
    void addItems(QTreeWidgetItem* parent, const QDomElement& element, bool visible, int depth);
    void dumpItems(const QDomElement& element, QDomElement parent, int depth);
    void sendItemRequest(CPropertyItem* item);
    void refreshItems(QTreeWidgetItem* parent);
    void appendHexView(const REQUEST_PACKET* packet);
    void clearHexView();
    void finishDumpFile();

    CDiagPageHost* m_host;
    QTreeWidget* m_list;
    QPointer<QPlainTextEdit> m_dataDump;
    QPointer<QPushButton> m_buttonRefresh;
    QPointer<QPushButton> m_buttonSave;
    CPropertyItem* m_root = nullptr;
    CItemFactory m_factory;
    std::unique_ptr<QDomDocument> m_dumpDocument;
    QMap<quint8, CPropertyItem*> m_items;
    // Replies still awaited for the dump. Wider than a byte: a dump with
    // more than 255 requests outstanding (long AAL5 lists) must not wrap it
    // and write the file before the replies are in.
    int m_pending = 0;
    bool m_handlingReply = false;
    QString m_dumpFileName;
    FileNameProvider m_fileNameProvider;
};
