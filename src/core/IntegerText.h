#pragma once

#include <QString>

#include <cstdint>

namespace IntegerText {

// Reads a box text as a signed 32-bit whole number: leading blanks, an optional sign, then
// decimal digits (or hexadecimal after "$" or "0x"). Throws QuilloryError otherwise.
std::int32_t toInt(const QString& text);

} // namespace IntegerText
