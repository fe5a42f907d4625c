#include "service/core/servicemain.h"

#include <QtGlobal>

int main(int argc, char** argv)
{
    // The service runs on Qt's plain Unix event dispatcher, not the glib one,
    // which re-registers a connection's write notifier on every reply and
    // falls well behind under many connections. Both modes make the
    // application object on this thread after this point and run its loop
    // here; threads started later read the same setting. A QT_NO_GLIB the
    // caller set (even empty, which keeps glib) is left as it is.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    return cv740srvMain(argc, argv);
}
