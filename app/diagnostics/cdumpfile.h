#pragma once

#include <QDomDocument>
#include <QString>
#include <QtGlobal>

// The diagnostics dump file: an XML document with the document type
// "CV_Dump_File" and the root element "Corvane740", below which nested "item"
// elements carry "name" and "value". Written in Latin-1 without an XML
// declaration.
//
// A dump file to view is outside input: it is read only when it is a regular
// file of bounded size, and it is checked (document type, root element,
// nesting depth, number of elements) before it is built into a document.
class CDumpFile
{
public:
    static constexpr qint64 MaxFileSize = 8 * 1024 * 1024;
    static constexpr int MaxDepth = 64;          // element nesting, root included
    static constexpr int MaxElements = 100000;

    enum Result {
        Ok = 0,
        OpenFailed,   // missing, not a regular file, unreadable
        ReadFailed,   // too large, not XML, or not a dump file
    };

    // An empty dump document: the document type and the root element.
    static QDomDocument createDocument();
    // Reads and checks fileName into document; on failure the document is
    // left untouched and reason says why (for the trace).
    static Result read(const QString& fileName, QDomDocument* document, QString* reason = nullptr);
    // Checks and parses the bytes of a dump file.
    static Result parse(const QByteArray& bytes, QDomDocument* document, QString* reason = nullptr);
    // The serialised text of a document in Latin-1: the document type line,
    // then one element a line with one blank of indentation per level, the
    // attributes name and value first. Characters of values Latin-1 cannot
    // hold are written as character references. A document with a name that
    // Latin-1 cannot hold (never one the program makes) is written in UTF-8
    // after a declaration saying so, values past ASCII as references; either
    // way the text parses back to the same elements and attributes.
    static QByteArray serialize(const QDomDocument& document);
    // Writes the document into fileName, replacing it as a whole; false when
    // the file cannot be written (the old file then stays as it was).
    static bool write(const QString& fileName, const QDomDocument& document);
};
