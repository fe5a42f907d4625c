#pragma once

#include <QPixmap>
#include <QString>

// The wizard's built-in pictures: "corVaneLogoSmall.png" (the logo of the
// button row), "res/wizardicon.png" (the icon of an interior page's header)
// and "background.png" (the picture of welcome and completion pages).
//
// A picture comes from the application's image source (CResourceFactory,
// without the file lookup) when the program carries one of that name;
// otherwise the wizard draws its own simple default.
class CWizardImages
{
public:
    static QString logoName() { return QStringLiteral("corVaneLogoSmall.png"); }
    static QString iconName() { return QStringLiteral("res/wizardicon.png"); }
    static QString backgroundName() { return QStringLiteral("background.png"); }

    // The image source's picture of that name; for the three names above a
    // drawn default when the source has none; else a null pixmap.
    static QPixmap pixmap(const QString& name);
    // The drawn defaults (null for other names).
    static QPixmap builtin(const QString& name);
};
