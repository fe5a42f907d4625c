/*
 * Resolves icons by number or by name. Paths registered in two process-wide tables take precedence
 * over default paths under ":/icons/". iconFromFile() reads the first image of a file and can
 * scale it. windowIcon() tries a chain of sources in a fixed order and can report which one
 * supplied the icon. The tables are function-local statics whose access is not synchronised.
 */
#include "sources/qt/lib/widgets/comwidgets/ciconresource.h"

#include "sources/qt/lib/framework/cresourcefactory.h"

#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QPixmap>
#include <QWidget>

namespace {

const QString kPrefix = QStringLiteral(":/icons/");

QHash<int, QString>& idTable()
{
    // Created on first use and shared by every caller in the process.
    static QHash<int, QString> table;
    return table;
}

QHash<QString, QString>& nameTable()
{
    static QHash<QString, QString> table;
    return table;
}

QIcon iconFromFile(const QString& path, const QSize& size)
{
    // A missing or empty path yields a null icon before any reader is created.
    if (path.isEmpty() || !QFile::exists(path))
        return QIcon();
    QImageReader reader(path);
    QImage image = reader.read();   // the first image of an icon file
    if (image.isNull())
        return QIcon();
    // An invalid size such as QSize() keeps the image's own size; otherwise it is scaled exactly,
    // ignoring aspect, e.g. 32x32 asked at 16x24 becomes 16x24.
    if (size.isValid() && image.size() != size)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return QIcon(QPixmap::fromImage(image));
}

bool plainName(const QString& name)
{
    // Rejects separators, so an unregistered name can only address a file directly under
    // ":/icons/".
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

} // namespace

void CIconResource::registerIcon(int id, const QString& path)
{
    idTable().insert(id, path);
}

void CIconResource::registerIcon(const QString& name, const QString& path)
{
    nameTable().insert(name, path);
}

void CIconResource::clearRegistrations()
{
    idTable().clear();
    nameTable().clear();
}

QIcon CIconResource::icon(int id, const QSize& size)
{
    // An unregistered id 7 falls back to ":/icons/7.png".
    const QString path = idTable().value(id, kPrefix + QString::number(id) + QStringLiteral(".png"));
    return iconFromFile(path, size);
}

QIcon CIconResource::icon(const QString& name, const QSize& size)
{
    QString path = nameTable().value(name);
    if (path.isEmpty()) {
        // Only unregistered names are restricted; a registered name may map to any path.
        if (!plainName(name))
            return QIcon();
        path = kPrefix + name;
    }
    return iconFromFile(path, size);
}

QIcon CIconResource::windowIcon(const QString& name, Source* source)
{
    if (source)
        *source = NoSource;
    if (name.isEmpty())
        return QIcon();
    QString base = name;
    // The length test keeps a bare ".png" whole. "app.png" becomes base "app" and is tried as
    // "app.ico", then icon("app.png"), then the file "app.png".
    if (name.length() > 4 && name.endsWith(QLatin1String(".png")))
        base.chop(4);

    QIcon result = iconFromFile(base + QStringLiteral(".ico"), QSize());
    if (!result.isNull()) {
        if (source)
            *source = IconFile;
        return result;
    }
    result = icon(base + QStringLiteral(".png"));
    if (!result.isNull()) {
        if (source)
            *source = IconResource;
        return result;
    }
    QPixmap picture;
    if (QFile::exists(base + QStringLiteral(".png")) && picture.load(base + QStringLiteral(".png"))) {
        if (source)
            *source = PictureFile;
        return QIcon(picture);
    }
    // The image source gets the name as given, not the stripped base.
    picture = CResourceFactory::pixmap(name, false);
    if (!picture.isNull()) {
        if (source)
            *source = ImageSource;
        return QIcon(picture);
    }
    return QIcon();
}

void CIconResource::setWindowIcon(QWidget* window, const QString& name)
{
    const QIcon icon = windowIcon(name);
    // A null result leaves the window's current icon in place.
    if (!icon.isNull())
        window->setWindowIcon(icon);
}
