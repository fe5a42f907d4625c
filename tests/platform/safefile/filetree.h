#pragma once

// What a file tree holds, to compare before and after an operation that must
// leave it as it was.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QString>

// Every directory (with a trailing '/') and file below dir, by its path
// relative to dir, with the files' content.
inline QMap<QString, QByteArray> treeBelow(const QString& dir)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString key = QDir(dir).relativeFilePath(path);
        if (it.fileInfo().isDir()) {
            tree.insert(key + '/', QByteArray());
        } else {
            QFile file(path);
            tree.insert(key, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        }
    }
    return tree;
}
