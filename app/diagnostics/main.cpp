// Entry of the desktop diagnostics program: the application object with the
// program's identity and switches, a single instance, the configuration and
// the language, then the main window in the event loop.

#include "app/diagnostics/cdiagnosticsdlgimpl.h"
#include "app/diagnostics/cimagecollection.h"
#include "sources/qt/lib/kernel/trace.h"
#include "sources/qt/lib/widgets/comwidgets/capplication.h"
#include "sources/qt/lib/widgets/comwidgets/ctrayicon.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRect>

#include <cstdio>

namespace {

const char* const TRACE_SOURCE = "main";

// The directory of the running executable, for Qt's plug-in search path. The
// current directory is never searched: plug-ins found there would run as
// part of the program.
QString executableDirectory()
{
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    const QString target = exe.canonicalFilePath();
    return target.isEmpty() ? QString() : QFileInfo(target).absolutePath();
}

} // namespace

int main(int argc, char** argv)
{
    // Help needs neither a window nor a display: the usage goes to standard
    // output, before anything else is set up.
    if (CCmdParam::asksForHelp(argc, argv)) {
        CCmdParam cmd(argc, argv);
        CDiagnosticsDlgImpl::registerSwitches(cmd);
        std::fputs(cmd.plainUsage(false).toLocal8Bit().constData(), stdout);
        return 0;
    }

    CImageCollection::registerImages();
    const QString exeDir = executableDirectory();
    if (!exeDir.isEmpty())
        QCoreApplication::addLibraryPath(exeDir);

    CApplication app(argc, argv);
    app.setFriendlyName(QCoreApplication::translate("QMessageBox", "Corvane Diagnostics"));
    app.setIconName(QStringLiteral("usb_small.png"));
    app.setSettingsPath(QStringLiteral("/Corvane/Diagnostics/"), false);

    CCmdParam& cmd = app.cmdParam();
    CDiagnosticsDlgImpl::registerSwitches(cmd);
    if (!cmd.parse(false))
        return 0;

    if (!cmd.isSet(QStringLiteral("multipleInstances"))) {
        app.createMutex(true);
        if (app.isAlreadyRunning())
            return 0;
    }

    app.loadConfig(QString());
    if (!app.initLanguage(true))
        return 0;

    int rc = 0;
    {
        CDiagnosticsDlgImpl window;
        if (!window.init()) {
            if (app.property("updateScreenGeometry").toLongLong() != 0) {
                CApplication::messageBox(
                    &window,
                    QCoreApplication::translate(
                        "QMessageBox",
                        "Your screen resolution is lower than 800 by 600 pixels and/or your screen does not support "
                        "at least 256 colors. The wizard cannot continue <br>Please increase the screen resolution or "
                        "number of colors before running the application again. Note that this might require "
                        "installing another driver for your video adaptor."),
                    CApplication::Information, CApplication::Ok);
            }
            return 0;
        }

        window.setWindowTitle(app.friendlyName());
        app.setMainWidget(&window, QRect(QPoint(0, 0), QPoint(633, 376)));
        window.setIcon(app.iconName());
        // Without tray icons (none in view mode, or no notification area) the
        // window is the only way in: it is shown all the same.
        if (cmd.isSet(QStringLiteral("systrayIconMode")) && window.canStartInTray())
            window.hide();
        else
            window.show();

        rc = app.exec();
        trace(TRACE_SOURCE) << app.friendlyName() << " finished (rc=" << rc << ")";
        trace(TRACE_SOURCE) << QString(37, QLatin1Char('-'));
        trace(TRACE_SOURCE) << "";
    }
    return rc;
}
