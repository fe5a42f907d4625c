#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>

// Images by name: a file, or one of the images compiled into the program.
//
// The application's image source looks a name up the way Qt 3's default
// mime-source factory did: an absolute name as that file, a relative one in
// each file search path in turn (the application sets the program and
// resource directories), then among the compiled-in images, which are the
// files of the program's .qrc below one of the built-in prefixes (":/images/"
// unless set otherwise). Names are compared with their exact case.
class CResourceFactory
{
public:
    virtual ~CResourceFactory();

    // With tryFileFirst, the image file of that name when it loads; otherwise,
    // or when it does not load, the image source's image of that name; else a
    // null pixmap.
    static QPixmap pixmap(const QString& name, bool tryFileFirst);
    // The image source's image of that name, or a null image.
    static QImage image(const QString& name);

    static void setFilePaths(const QStringList& paths);
    static void addFilePath(const QString& path);
    static QStringList filePaths();

    static void setBuiltinPrefixes(const QStringList& prefixes);
    static QStringList builtinPrefixes();
};
