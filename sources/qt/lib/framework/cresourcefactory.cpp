/*
 * Finds images by name for the whole program through static functions. The file search paths and
 * built-in prefixes live in one function-local Sources object guarded by its mutex. The getters
 * return copies, so image() walks its lists without holding the lock while other threads may
 * change them.
 */
#include "sources/qt/lib/framework/cresourcefactory.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>

namespace {

struct Sources
{
    QMutex mutex;
    QStringList filePaths;
    QStringList prefixes{QStringLiteral(":/images/")};
};

Sources& sources()
{
    static Sources s;
    return s;
}

QImage loadFile(const QString& path)
{
    QImage image;
    // The isFile check means a directory or a missing path yields a null image without calling
    // load.
    if (QFileInfo(path).isFile())
        image.load(path);
    return image;
}

QString joined(const QString& dir, const QString& name)
{
    // Adds a slash only when dir lacks one: "a" and "x.png" give "a/x.png", and "a/" gives the
    // same.
    return dir.endsWith(QLatin1Char('/')) ? dir + name : dir + QLatin1Char('/') + name;
}

} // namespace

CResourceFactory::~CResourceFactory() = default;

void CResourceFactory::setFilePaths(const QStringList& paths)
{
    QMutexLocker lock(&sources().mutex);
    sources().filePaths = paths;
}

void CResourceFactory::addFilePath(const QString& path)
{
    QMutexLocker lock(&sources().mutex);
    sources().filePaths << path;
}

QStringList CResourceFactory::filePaths()
{
    QMutexLocker lock(&sources().mutex);
    return sources().filePaths;
}

void CResourceFactory::setBuiltinPrefixes(const QStringList& prefixes)
{
    QMutexLocker lock(&sources().mutex);
    sources().prefixes = prefixes;
}

QStringList CResourceFactory::builtinPrefixes()
{
    QMutexLocker lock(&sources().mutex);
    return sources().prefixes;
}

QImage CResourceFactory::image(const QString& name)
{
    if (name.isEmpty())
        return QImage();
    // Names starting with ':' skip the file search and go straight to the built-in prefixes; a
    // file name that fails to load also ends up there.
    if (!name.startsWith(QLatin1Char(':'))) {
        if (QDir::isAbsolutePath(name)) {
            const QImage img = loadFile(name);
            if (!img.isNull())
                return img;
        } else {
            for (const QString& dir : filePaths()) {
                const QImage img = loadFile(joined(dir, name));
                if (!img.isNull())
                    return img;
            }
        }
    }
    for (const QString& prefix : builtinPrefixes()) {
        const QImage img = loadFile(joined(prefix, name));
        if (!img.isNull())
            return img;
    }
    return QImage();
}

QPixmap CResourceFactory::pixmap(const QString& name, bool tryFileFirst)
{
    if (tryFileFirst && !name.isEmpty()) {
        QPixmap pm;
        // This first try takes the name relative to the current directory, not the file search
        // paths.
        if (QFileInfo(name).isFile() && pm.load(name))
            return pm;
    }
    const QImage img = image(name);
    return img.isNull() ? QPixmap() : QPixmap::fromImage(img);
}
