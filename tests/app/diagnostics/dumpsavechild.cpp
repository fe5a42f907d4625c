// Saves a dump file of the Advanced page in a process of its own, for
// tst_diagadvancedtab (which lowers this process's file size limit first):
//
//     dumpsavechild <configuration> <dump file>
//
// The page is built from the configuration's "AdvancedTab" element; with
// label rows only, the page's own save writes the dump at once. The page's
// trace goes to standard error, and so does every message it shows, as
// "Message: <text>" lines once the event loop has run. Exit status 0 when the
// save has run and the Save button is enabled again, 3 otherwise.

#include "app/diagnostics/cadvancedtab.h"
#include "sources/qt/lib/framework/cappconfig.h"
#include "tests/app/diagnostics/cfakepagehost.h"

#include <QApplication>
#include <QTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3)
        return 3;
    const QString configFile = QString::fromLocal8Bit(argv[1]);
    const QString target = QString::fromLocal8Bit(argv[2]);

    CAppConfig config;
    if (!config.open(configFile, QString()))
        return 3;
    CFakePageHost host;
    host.config = &config;
    host.state = CDiagPageHost::STATE_LINE_UP;
    QWidget window;
    auto* list = new QTreeWidget(&window);
    list->setColumnCount(2);
    auto* dump = new QPlainTextEdit(&window);
    auto* refresh = new QPushButton(&window);
    auto* save = new QPushButton(&window);
    CAdvancedTab tab(&host, list, dump, refresh, save);
    tab.init();
    const bool saved = tab.saveDump(target);
    const bool done = saved && !tab.isDumpPending() && save->isEnabled();
    // What the page leaves for the event loop runs before the quit.
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    app.exec();
    for (const QString& message : qAsConst(host.messages))
        std::fprintf(stderr, "Message: %s\n", message.toLocal8Bit().constData());
    return done ? 0 : 3;
}
