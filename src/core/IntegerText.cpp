/*
 * Parses a signed 32-bit number by hand, accumulating digits in 64 bits and checking the range
 * after each one.
 */
#include "core/IntegerText.h"

#include "core/QuilloryError.h"

namespace {

int digitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    int value = -1;
    if (u >= u'0' && u <= u'9')
        value = u - u'0';
    else if (u >= u'a' && u <= u'f')
        value = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
        value = u - u'A' + 10;
    return value < base ? value : -1;
}

} // namespace

std::int32_t IntegerText::toInt(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Only the space character counts as a leading blank; a tab, or any blank after the digits,
    // makes the text invalid.
    while (i < n && text.at(i).unicode() == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == u'-' || text.at(i) == u'+')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && text.at(i) == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && text.at(i) == u'0' &&
               (text.at(i + 1) == u'x' || text.at(i + 1) == u'X')) {
        base = 16;
        i += 2;
    }
    // Nothing left after the sign or prefix, as in "-", "$" or "0x", is not a number.
    if (i == n)
        throw QuilloryError::notAnInteger(text);
    std::int64_t value = 0;
    // The negative limit is one larger, so "-2147483648" passes while "2147483648" and "$80000000"
    // throw.
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    for (; i < n; ++i) {
        const int digit = digitValue(text.at(i), base);
        if (digit < 0)
            throw QuilloryError::notAnInteger(text);
        value = value * base + digit;
        if (value > limit)
            throw QuilloryError::notAnInteger(text);
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}
