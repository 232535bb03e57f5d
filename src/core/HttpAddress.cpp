/*
 * Implements the HttpAddress checks once for byte text and UTF-16 text alike: the helpers are
 * templates over the text type, and the two codeOf overloads turn either kind of character into a
 * char16_t code. schemeLengthOf underlies both schemeLength and isAddressText.
 */
#include "core/HttpAddress.h"

#include <QUrl>

#include <algorithm>
#include <string_view>

namespace {

// Going through unsigned char makes a byte such as 0x80 give code 0x80 rather than a sign-extended
// value.
char16_t codeOf(char c)
{
    return static_cast<unsigned char>(c);
}

char16_t codeOf(QChar c)
{
    return c.unicode();
}

// Whether the text starts with the lower-case ASCII `prefix`, in any case.
template <typename Text> bool startsWithAnyCase(Text text, std::string_view prefix)
{
    if (text.size() < qsizetype(prefix.size()))
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = codeOf(text[qsizetype(i)]);
        if (c >= u'A' && c <= u'Z')
            c += u'a' - u'A';
        if (c != char16_t(prefix[i]))
            return false;
    }
    return true;
}

template <typename Text> qsizetype schemeLengthOf(Text text)
{
    if (startsWithAnyCase(text, "http://"))
        return 7;
    if (startsWithAnyCase(text, "https://"))
        return 8;
    return 0;
}

template <typename Text> bool isAddressText(Text text)
{
    const qsizetype scheme = schemeLengthOf(text);
    if (scheme == 0 || text.size() <= scheme)
        return false;
    const char16_t first = codeOf(text[scheme]);
    if (first == u'/' || first == u'?' || first == u'#')
        return false;
    // The control-character scan covers the whole text, scheme included.
    return std::none_of(text.begin(), text.end(), [](auto c) {
        const char16_t code = codeOf(c);
        return code < 0x20 || code == 0x7f;
    });
}

} // namespace

namespace HttpAddress {

qsizetype schemeLength(QByteArrayView text)
{
    return schemeLengthOf(text);
}

qsizetype schemeLength(QStringView text)
{
    return schemeLengthOf(text);
}

bool isAddress(QByteArrayView text)
{
    return isAddressText(text);
}

bool isAddress(QStringView text)
{
    return isAddressText(text);
}

// This overload judges the parsed parts only; the text rules above do not apply to it.
bool isAddress(const QUrl& url)
{
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme.compare(u"http", Qt::CaseInsensitive) == 0 ||
            scheme.compare(u"https", Qt::CaseInsensitive) == 0);
}

} // namespace HttpAddress
