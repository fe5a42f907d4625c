#pragma once

#include <QIcon>
#include <QString>

class QWidget;

// The program's icon resources, the stand-in for the icons compiled into a
// Windows executable: an icon resource is a file of the program's .qrc. A name
// resolves to a registered path, else to ":/icons/<name>" (plain names only);
// a number resolves to a registered path, else to ":/icons/<number>.png".
//
// windowIcon() is the window-icon-by-name rule shared by CWidget, CDialog and
// CMessageBox; setWindowIcon() applies it to a window.
class CIconResource
{
public:
    static void registerIcon(int id, const QString& path);
    static void registerIcon(const QString& name, const QString& path);
    // Forgets every registration (tests).
    static void clearRegistrations();

    // The resource's icon, or a null icon. size: the icon is made from the
    // resource's image scaled to that size (an invalid size keeps it).
    static QIcon icon(int id, const QSize& size = QSize());
    static QIcon icon(const QString& name, const QSize& size = QSize());

    // The icon of a name, or a null icon:
    //   1. an empty name gives none;
    //   2. base = the name without a final ".png" (names longer than 4);
    //   3. the icon file base + ".ico" (its first image), else the icon
    //      resource base + ".png";
    //   4. else the picture file base + ".png";
    //   5. else the application's image source's image of the full name
    //      (CResourceFactory::pixmap without the file step).
    // source, when given, tells which step gave the icon.
    enum Source { NoSource, IconFile, IconResource, PictureFile, ImageSource };
    static QIcon windowIcon(const QString& name, Source* source = nullptr);
    // The window's icon becomes windowIcon(name); a name without an icon
    // leaves it as it is.
    static void setWindowIcon(QWidget* window, const QString& name);
};
