/*
 * Builds the program's error messages and turns errno values into system text decoded through the
 * code page.
 */
#include "core/QuilloryError.h"

#include "core/AnsiCodePage.h"

#include <cstring>

// what() carries the message as QString::toStdString gives it, in UTF-8; message() keeps the
// QString itself.
QuilloryError::QuilloryError(const QString& message)
    : std::runtime_error(message.toStdString()), m_message(message)
{
}

QuilloryError QuilloryError::notAnInteger(const QString& text)
{
    return QuilloryError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

QuilloryError QuilloryError::listIndexOutOfBounds(qsizetype index)
{
    return QuilloryError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

QuilloryError QuilloryError::cannotOpenFile(const QString& path, const QString& reason)
{
    return QuilloryError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason));
}

QuilloryError QuilloryError::cannotCreateFile(const QString& path, const QString& reason)
{
    return QuilloryError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason));
}

QString QuilloryError::systemErrorText(int errnum)
{
    char buffer[256] = {};
    // The text is read from the pointer strerror_r returns rather than from the buffer directly.
    return AnsiCodePage::decode(::strerror_r(errnum, buffer, sizeof buffer));
}

QString QuilloryError::fileErrorText(int errnum, const QString& fallback)
{
    // An errno of 0 means the failure left no system error, so the Qt text is used instead.
    return errnum != 0 ? systemErrorText(errnum) : fallback;
}
