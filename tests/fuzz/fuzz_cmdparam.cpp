// The command-line parsers. The input is a command line, one argument per
// line (the program name comes first, as argv[0]). The diagnostics program's
// table (the framework's switches and the program's own) parses it and
// answers for every key; the host service reads its options from it.

#include "fuzzsupport.h"

#include "app/diagnostics/cdiagnosticsdlgimpl.h"
#include "service/core/ccv740service.h"
#include "service/core/servicemain.h"
#include "sources/qt/lib/framework/ccmdparam.h"

#include <QCoreApplication>

#include <memory>
#include <vector>

namespace {

// Arguments beyond this many are dropped: a command line is short.
const int MaxArguments = 64;

CCv740Service* core()
{
    static CCv740Service* service = new CCv740Service;
    return service;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::prepareEnvironment();
    static QCoreApplication app(*argc, *argv);
    CCmdParam::setMessageHandler([](const QString&) {});
    core();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    QList<QByteArray> words = input.split('\n');
    if (words.size() > MaxArguments)
        words = words.mid(0, MaxArguments);
    // argv as main() gets it: NUL-terminated texts (a NUL inside an argument
    // ends it there) and a null pointer after the last.
    std::vector<QByteArray> storage(words.begin(), words.end());
    std::vector<char*> argv;
    for (QByteArray& word : storage)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int argc = int(storage.size());

    {
        CCmdParam cmd(argc, argv.data());
        CDiagnosticsDlgImpl::registerSwitches(cmd);
        cmd.parse(false);
        (void)cmd.usage(true);
        (void)cmd.commandLine();
        for (auto it = cmd.params().constBegin(); it != cmd.params().constEnd(); ++it) {
            (void)cmd.isSet(it.key());
            (void)cmd.value(it.key());
        }
        (void)cmd.config();
    }
    {
        CCmdParam cmd(argc, argv.data());
        cmd.addParam(QStringLiteral("-m:"), QStringLiteral("mandatory"), QStringLiteral("Mandatory"),
                     CCmdParam::Mandatory | CCmdParam::Hidden);
        cmd.parse(true);
    }

    parseCommandLine(core(), argc, argv.data());
    return 0;
}
