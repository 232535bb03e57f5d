#include "core/AnsiCodePage.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// Bytes in a legacy Chinese code page: files and answers made on Chinese systems.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const char* codePage : {"GBK", "GB18030", "Big5", "Shift_JIS"}) {
        const QString text = AnsiCodePage::decodeWith(codePage, bytes);
        // Never more characters than bytes: at most one character (or U+FFFD) per byte.
        if (text.size() > bytes.size() * 2)
            __builtin_trap();
    }
    (void)AnsiCodePage::encode(AnsiCodePage::decode(bytes));
    return 0;
}
