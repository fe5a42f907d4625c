// The dump-file reader. The input is a dump file given to the diagnostics
// program with "/view:": the Advanced page reads it in view mode and builds
// its rows from it, as the program does. The reader's checks and the writer
// then run on the same bytes directly: what was read and written again must
// read back to the same document.

#include "fuzzsupport.h"

#include <QWidget>   // before capplication.h, which needs the whole class

#include "app/diagnostics/cadvancedtab.h"
#include "app/diagnostics/cdiagpagehost.h"
#include "app/diagnostics/cdumpfile.h"
#include "sources/qt/lib/widgets/comwidgets/capplication.h"

#include <QDomDocument>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>

namespace {

// The main window as the page sees it in view mode.
class ViewHost : public QObject, public CDiagPageHost
{
    Q_OBJECT
public:
    QString file;

    int dialogState() const override { return STATE_VIEW_FILE; }
    int boardType() const override { return 255; }
    void adslModeText(int, QString&, QString&) override {}
    void sendRequest(quint8, quint8, quint8, quint8) override {}
    void sendPacket(PREQUEST_PACKET) override {}
    const CAppConfig* appConfig() const override { return nullptr; }
    QString viewFileName() const override { return file; }
    void showCriticalMessage(const QString&) override {}
    QWidget* dialogWidget() override { return nullptr; }
    QObject* packetSource() override { return this; }

signals:
    void dataReceived(PREQUEST_PACKET packet);
};

CApplication* g_app = nullptr;
ViewHost* g_host = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::prepareEnvironment();
    g_app = new CApplication(*argc, *argv);
    g_host = new ViewHost;
    g_host->file = fuzz::scratchDir() + QStringLiteral("/view.xml");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    if (!fuzz::writeFile(g_host->file, input))
        return 0;

    {
        QTreeWidget list;
        QPlainTextEdit dump;
        QPushButton refresh;
        QPushButton save;
        CAdvancedTab page(g_host, &list, &dump, &refresh, &save);
        page.init();
        list.expandAll();
        page.slotRefreshClicked();
    }

    // What the writer makes of a document that was read reads back to the
    // same document: written again, it is the same text.
    QDomDocument document;
    if (CDumpFile::parse(input, &document) == CDumpFile::Ok) {
        const QByteArray text = CDumpFile::serialize(document);
        QDomDocument again;
        QString reason;
        if (CDumpFile::parse(text, &again, &reason) != CDumpFile::Ok) {
            std::fprintf(stderr, "written dump does not read back: %s\n%s\n", qPrintable(reason), text.constData());
            std::abort();
        }
        if (CDumpFile::serialize(again) != text) {
            std::fprintf(stderr, "written dump reads back to another document:\n%s\n", text.constData());
            std::abort();
        }
    }
    return 0;
}

#include "fuzz_dumpfile.moc"
