/*
 * Registers the compiled-in picture resource once and caches decoded pictures by name. A single
 * function-static Collection holds a mutex, the registration flag and the cache, and every public
 * function locks that mutex. findImage() returns pictures only while the collection is registered.
 * unregisterImages() empties the cache before unregistering.
 */
#include "app/diagnostics/cimagecollection.h"

#include <QFile>
#include <QHash>
#include <QMutex>

// Outside any namespace, as the resource initialiser requires.
static void initDiagnosticsImages()
{
    Q_INIT_RESOURCE(diagnostics_images);
}

static void cleanupDiagnosticsImages()
{
    Q_CLEANUP_RESOURCE(diagnostics_images);
}

namespace {

const char* const PREFIX = ":/images/";

struct Collection
{
    QMutex mutex;
    bool registered = false;
    QHash<QString, QImage> decoded;
};

Collection& collection()
{
    // A function-local static is built on first use, so the collection exists whatever the order
    // of static initialisation.
    static Collection c;
    return c;
}

} // namespace

void CImageCollection::registerImages()
{
    QMutexLocker lock(&collection().mutex);
    if (collection().registered)
        return;
    initDiagnosticsImages();
    collection().registered = true;
}

void CImageCollection::unregisterImages()
{
    QMutexLocker lock(&collection().mutex);
    if (!collection().registered)
        return;
    collection().decoded.clear();
    cleanupDiagnosticsImages();
    collection().registered = false;
}

bool CImageCollection::isRegistered()
{
    QMutexLocker lock(&collection().mutex);
    return collection().registered;
}

QImage CImageCollection::findImage(const QString& name)
{
    // Only plain names under the prefix are looked up: an empty name or one containing a slash
    // gives a null image at once, without locking.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return QImage();
    QMutexLocker lock(&collection().mutex);
    if (!collection().registered)
        return QImage();
    const auto it = collection().decoded.constFind(name);
    if (it != collection().decoded.constEnd())
        return it.value();
    // The resource system's lookup is exact; a name that differs in case is
    // not there.
    const QString path = QLatin1String(PREFIX) + name;
    if (!QFile::exists(path))
        return QImage();
    QImage image(path);
    // A file that exists but does not decode is not cached, so the next lookup tries it again.
    if (image.isNull())
        return QImage();
    collection().decoded.insert(name, image);
    return image;
}

int CImageCollection::decodedCount()
{
    QMutexLocker lock(&collection().mutex);
    return collection().decoded.size();
}
