// Tags and the tag scanner: every line of the input is cut into tags (as the
// console, the profile sections and setConfig do), and each tag is printed
// back in all its forms. The printed line is scanned once more, since the
// console re-joins words from their printed form.

#include "fuzzsupport.h"

#include "sources/qt/lib/kernel/ctag.h"
#include "sources/qt/lib/kernel/ctagtoken.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Scans a whole line; the scanner must take at least one character per tag.
QStringList scan(const QString& line)
{
    QStringList printed;
    CTagToken token(line);
    int guard = line.size() + 2;
    while (token.hasMoreTokens()) {
        if (--guard < 0) {
            std::fprintf(stderr, "tag scanner makes no progress\n");
            std::abort();
        }
        const CTag tag = token.nextTag();
        printed << tag.toString();
        (void)tag.value(true);
        (void)tag.value(false);
        (void)tag.isTr();
        // The value text as setConfig and the environment commands set it.
        CTag copy(tag.name());
        copy.setValue(tag.value(true));
        (void)copy.toString();
    }
    return printed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = fuzz::latin1(data, size);
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QStringList printed = scan(line);
        scan(printed.join(QLatin1Char(' ')));
        // A whole line as one value, the way the console stores a typed text.
        CTag tag(QStringLiteral("v"), line);
        (void)tag.toString();
    }
    return 0;
}
