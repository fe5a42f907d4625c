// The XML configuration loader and the application configuration. The input
// is a configuration file. The diagnostics program's application object
// loads it (status, settings, run options), its language table and
// localisation sections are used, and the entries the program reads are read
// through every reader, texts translated. Then the host service opens the
// same file in its reduced form and reads its service settings and device
// elements.

#include "fuzzsupport.h"

#include <QWidget>   // before capplication.h, which needs the whole class

#include "sources/qt/lib/framework/cappconfig.h"
#include "sources/qt/lib/framework/capplanguage.h"
#include "sources/qt/lib/kernel/programvariant.h"
#include "sources/qt/lib/widgets/comwidgets/capplication.h"

#include <QDomElement>

namespace {

// Caps the language passes per input, with the empty code put first counted among them: if the
// "language" entry yields five codes, only the empty code and the first three run.
const int MaxLanguages = 4;
// Caps how many matched nodes each loop visits, so a file with thousands of item elements still
// costs at most 64 per pass.
const int MaxNodes = 64;

// Created once and kept for the whole run; each input reloads the configuration into this same
// application.
CApplication* g_app = nullptr;
// Each input is written to this one scratch path, and both the application and the host-side
// reader open it.
QString g_file;

// Calls every reader of the configuration with the paths the diagnostics program asks for and
// discards the results; it runs once per language, so translated reads see each language that was
// set.
void readDiagnosticsEntries(const CAppConfig& config)
{
    // Covers plain keys, nested paths, an absolute path, a descendant search and an attribute
    // test, so each path form goes through both readEntry and exists.
    static const char* const Texts[] = {
        "language", "AppTitle", "AppIcon", "ExpertMode", "Log2File", "windowBorder",
        "Customizations/SystrayIconUp", "Customizations/CorvaneBitmap", "/configuration/VersionTab",
        "//item", "./@language='de'",
    };
    for (const char* path : Texts) {
        (void)config.readEntry(QLatin1String(path), QStringLiteral("default"));
        (void)config.exists(QLatin1String(path));
    }
    (void)config.readNumEntry(QStringLiteral("sizeX"), 0);
    (void)config.readNumEntry(QStringLiteral("sizeY"), 0);
    (void)config.readListEntry(QStringLiteral("AdvancedTab/item"), QStringLiteral("none"));
    (void)config.readAttributeList(QStringLiteral("HostSettings/property"), QStringLiteral("name"), QString());
    (void)config.readAttribute(QStringLiteral("RunOptions/Scenarios"), QStringLiteral("xmlPath"), QString());

    const CDomNode top = config.node(QStringLiteral("/configuration"));
    int seen = 0;
    // Each item's name attribute is translated and its text and child item are read, the same
    // calls the program makes per node.
    for (const CDomNode& node : config.nodes(QStringLiteral("//item"), top)) {
        if (++seen > MaxNodes)
            break;
        const QDomElement element = node.toElement();
        const QString name = CAppConfig::elementAttribute(element, QStringLiteral("name"), QString());
        (void)config.translate(name);
        (void)config.nodeText(node, QString());
        (void)CAppConfig::readEntryBelow(node, QStringLiteral("item"), QString());
    }
    (void)config.element(QStringLiteral("HostSettings"));
    (void)config.childElement(QStringLiteral("Customizations"));
}

// Reads the file in a configuration of its own, so the application's loaded configuration is left
// as it was.
void readHostEntries()
{
    CAppConfig config;
    config.open(g_file, QString(), QStringLiteral("configuration"));
    const CDomNode top = config.node(QStringLiteral("/configuration"));
    int seen = 0;
    for (const CDomNode& node : top.selectNodes(QStringLiteral("service/property"))) {
        if (++seen > MaxNodes)
            break;
        (void)node.toElement().attribute(QStringLiteral("name"));
    }
    (void)config.findChild(QDomNode(), QStringLiteral("service"));
    (void)top.selectSingleNode(QStringLiteral("service/Plugins"));
    (void)top.selectNodes(QStringLiteral("service/Plugins/Load"));
    (void)top.selectSingleNode(QStringLiteral("device[@hwid='USB\\VID_3A74&PID_0740&REV_0000']"));
    (void)top.selectNodes(QStringLiteral("interfaces/interface"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::prepareEnvironment();
    g_app = new CApplication(*argc, *argv);
    g_file = fuzz::scratchDir() + QStringLiteral("/fuzz.config");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An input that cannot be written is skipped rather than run against whatever the file held
    // before.
    if (!fuzz::writeFile(g_file, fuzz::bytes(data, size)))
        return 0;

    // The variant is set again for every input because the previous input ended with HostService.
    setProgramVariant(ProgramVariant::Diagnostics);
    g_app->loadConfig(g_file);
    CAppConfig& config = g_app->config();
    (void)CAppLanguage::languageTable(config);
    (void)CAppLanguage::resolveCode(QStringLiteral("win0413"), config);
    QStringList codes = CAppLanguage::splitCodes(config.readEntry(QStringLiteral("language"), QString()));
    // The empty code comes first so the reads run once before any language; two codes give three
    // passes.
    codes.prepend(QString());
    // mid keeps at most MaxLanguages entries, so a long list is cut and a short one is kept whole.
    for (const QString& code : codes.mid(0, MaxLanguages)) {
        config.setLanguage(CAppLanguage::resolveCode(code, config));
        readDiagnosticsEntries(config);
    }

    setProgramVariant(ProgramVariant::HostService);
    readHostEntries();
    return 0;
}
