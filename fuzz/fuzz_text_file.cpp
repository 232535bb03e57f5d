#include "core/TextFile.h"

#include <QByteArray>
#include <QString>

#include <clocale>
#include <cstddef>
#include <cstdint>

// Lists and interface files: a byte-order mark, or the system code page (GBK, the code page
// most operators use, when this machine has it).
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!std::setlocale(LC_ALL, "zh_CN.GBK"))
        std::setlocale(LC_ALL, "C.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)TextFile::detectEncoding(bytes);
    const QByteArray utf8 = TextFile::toUtf8Text(bytes);
    qsizetype previousEnd = 0;
    TextFile::forEachLine(utf8, [&](qsizetype begin, qsizetype end) {
        // Lines come in order, inside the text.
        if (begin < previousEnd || end < begin || end > utf8.size())
            __builtin_trap();
        previousEnd = end;
        (void)TextFile::lineText(QByteArrayView(utf8).sliced(begin, end - begin));
    });
    return 0;
}
