#pragma once

#include <QString>

class CConsoleObject;
class CConsoleCommand;

// The debug file system shared by the fs commands. Every path stays inside
// the file-system root, the service's rootPath + "/filesystem".
namespace fscommands {

// The service's rootPath for the console the node belongs to; empty without a
// service or setting.
QString rootPath(CConsoleObject* node);
// The canonical file-system root, empty when it does not exist.
QString fileSystemRoot(CConsoleObject* node);
// True when the canonical path is the root or lies below it.
bool isInside(const QString& canonicalPath, const QString& root);
// A path as typed to a command: from the root path when it begins with '/',
// else from the current directory. Not yet checked to lie inside the root.
QString typedPath(const QString& rootPath, const QString& path);

// Builds a new group "debug" (description "debug") holding the group "fs"
// ("Virtual file system") with dir, cd and dump, every node with the console
// as Qt parent, and registers it in the console under "debug" (replacing an
// earlier entry). Returns the "debug" group.
CConsoleCommand* addDebugCommands(CConsoleObject* console);

} // namespace fscommands
