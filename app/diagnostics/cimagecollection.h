#pragma once

#include <QImage>
#include <QString>

// The diagnostics program's built-in pictures: the images compiled into the
// program (resource prefix ":/images/"), looked up by their exact names.
//
// registerImages() makes the collection known to the resource system (it
// lives in a static library, so the program registers it explicitly before
// anything looks a picture up); from then on CResourceFactory finds the
// pictures by name. findImage() decodes a picture at most once and keeps it.
class CImageCollection
{
public:
    // Registers the collection once; later calls do nothing.
    static void registerImages();
    // Forgets the decoded pictures and unregisters the collection.
    static void unregisterImages();
    static bool isRegistered();

    // The picture whose name equals name exactly (case included), or a null image.
    static QImage findImage(const QString& name);
    // How many pictures have been decoded so far (each name at most once).
    static int decodedCount();
};
