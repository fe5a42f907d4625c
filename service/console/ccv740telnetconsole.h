#pragma once

#include "service/console/ctelnetconsole.h"
#include "service/core/cprofile.h"

#include <functional>

class CCvUsb;
class CCvAdapter;

// The console of the host service: a member of the system core, built with
// it. Its constructor sets the prompt "=>", the system variables (names
// beginning with '_') and the whole command tree; every command family adds
// its groups from its own file (service/console/*commands.cpp).
//
// It replays the user profile ("configuration/user.ini" under the file-system
// root: sections "env.ini", "phone.ini", "atm.ini") once at start, and the
// adapter sections ("eth.ini", "pppoa.ini", "pppoe.ini") when a device's
// adapter is configured. Replays run on the console's thread and leave the
// user's group path as it was.
class CCv740TelnetConsole : public CTelnetConsole
{
    Q_OBJECT
public:
    explicit CCv740TelnetConsole(QObject* parent = nullptr, const char* name = nullptr);
    ~CCv740TelnetConsole() override;

    // System log line "Telnet session started", the banner, the first prompt.
    void printBanner() override;
    // "=>" at the root, "[" + group path + "]=>" inside a group.
    void printPrompt() override;

    // Replays the section of the adapter's type ("eth.ini" into "eth",
    // "pppoa.ini" into "pppoa", "pppoe.ini" into "pppoe"), running only the
    // lines whose intf value (after '$' substitution) names this adapter. An
    // adapter at show time that is connected is disconnected before its line
    // runs. False for an adapter of another type or when a line fails; true
    // when the section is missing. Called on another thread, the replay is
    // queued to the console's thread with a copy of the adapter and true is
    // answered at once; a failure there resets the device (state 6).
    virtual bool loadAdapterProfile(CCvUsb* device, CCvAdapter* adapter);
    // Loads "user.ini" (a missing file is no error: true) and replays its
    // sections. Called from another thread (the system loop) it is queued to
    // the console's thread and answers true at once.
    virtual bool loadUserProfile();

    // Replays one section of the loaded profile into the group (absolute
    // lines ":" + group + " " + line). False when the section is missing.
    bool runProfileSection(const QString& section, const QString& group);

    // The adapter-profile replay without the device layer: type as
    // CCvAdapter::adapterType, the interface name, and a hook run before a
    // matching line (the link check). Used by loadAdapterProfile.
    bool replayAdapterSection(int adapterType, const QString& interfaceName,
                              const std::function<void()>& beforeLine = {});

    // Loads the profile from a file and replays the user sections. A file
    // that cannot be opened is no error (true, nothing replayed); a profile
    // that fails its check is traced and replayed all the same.
    bool loadUserProfileFrom(const QString& path);

    // The full path of "user.ini": the service's rootPath + "/filesystem" +
    // "/configuration/user.ini"; empty without a service.
    QString userProfilePath() const;

    const CProfile& profile() const { return m_profile; }

    // Texts of the banner and the system variables.
    static QString companyName();
    static QString buildText();

protected slots:
    // Writes the text when the service's setting "dbgtrace" is "enabled".
    void slotKDSLEchoString(CCvUsb* device, char* msgString);

private:
    bool runAdapterProfile(CCvUsb* device, CCvAdapter* adapter);
    void buildTree();
    void setSystemVariables();
    void replayUserSections();

    CProfile m_profile;
};
