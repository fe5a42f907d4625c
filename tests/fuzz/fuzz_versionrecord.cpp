// ELF and PE version records: the input is the bytes of a file whose version
// a client may ask for (request 13.2 of the diagnostics server, the Version
// page). The whole reader runs as CModuleVersion runs it, and its parts on
// the same bytes.

#include "fuzzsupport.h"

#include "platform/versionrecord/versionrecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const ByteArraySource source(input);

    VersionRecord record;
    versionrecord::find(source, &record);

    QByteArray section;
    if (versionrecord::findElfSection(source, QByteArrayLiteral(".cv_version"), &section)) {
        VersionRecord embedded;
        versionrecord::parseEmbedded(section, &embedded);
    }
    VersionRecord text;
    versionrecord::parseEmbedded(input, &text);
    VersionRecord block;
    versionrecord::parseVsVersionInfo(input, &block);
    VersionRecord scanned;
    versionrecord::scanWindowsRecord(source, &scanned);
    return 0;
}
