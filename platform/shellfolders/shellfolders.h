#pragma once

#include <QString>

// The Windows folders behind the folder macros, mapped to Linux directories by
// one table (README.md).

namespace shellfolders {

// Folder ids of the shell folder query.
enum FolderId {
    Programs = 0x02,
    Startup = 0x07,
    StartMenu = 0x0B,
    DesktopDirectory = 0x10,
    CommonStartMenu = 0x16,
    CommonPrograms = 0x17,
    CommonStartup = 0x18,
    CommonDesktopDirectory = 0x19,
    AppData = 0x1A,
    LocalAppData = 0x1C,
    CommonAppData = 0x23,
    ProgramFiles = 0x26,
};

// Result codes of the folder query, as the shell reports them.
enum Result {
    Ok = 0,         // the folder exists
    FolderMissing = 1, // the path is known but the folder does not exist (a success code)
    Failed = -1,    // no such folder on this system
};

// The folder's path (without a trailing '/') and the query's result.
Result folderPath(int folderId, QString* path);

// The "Windows directory" and the "system directory", without a trailing '/'
// (the root directory gives the empty text). CV_WINDIR and CV_WINSYSDIR
// override them.
QString windowsDirectory();
QString systemDirectory();

// The temporary directory: $TMPDIR, else /tmp.
QString tempDirectory();

// A directory path without trailing '/' characters ("/" becomes "").
QString withoutTrailingSlash(const QString& path);

} // namespace shellfolders
