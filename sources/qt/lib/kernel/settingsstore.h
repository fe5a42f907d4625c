#pragma once

#include <QString>
#include <memory>

class QSettings;

// The registry-like settings store on Linux: typed key/value pairs in INI files.
// The user hive lives under $XDG_CONFIG_HOME (default ~/.config), the machine
// hive in the directory named by CV_REGISTRY_DIR (default a folder of the user's
// data directory). The trace settings, the settings store of the programs and
// the registry keys all read and write these same files.
enum class RegistryHive { CurrentUser, LocalMachine };

QString registryFilePath(RegistryHive hive);
std::unique_ptr<QSettings> openRegistry(RegistryHive hive);
