#pragma once

#include <QString>

#include <stdexcept>

// An error that ends the handler that raised it and is shown in the standard error box.
class QuilloryError : public std::runtime_error
{
public:
    explicit QuilloryError(const QString& message);

    const QString& message() const { return m_message; }

    // "'abc' is not a valid integer value"
    static QuilloryError notAnInteger(const QString& text);
    // "List index out of bounds (1)"
    static QuilloryError listIndexOutOfBounds(qsizetype index);
    // "Cannot open file "<path>". <reason>"
    static QuilloryError cannotOpenFile(const QString& path, const QString& reason);
    // "Cannot create file "<path>". <reason>"
    static QuilloryError cannotCreateFile(const QString& path, const QString& reason);

    // The system's text for an errno value, in the user's language. (Qt's own error texts
    // take it for UTF-8, which garbles it under a legacy code page such as GBK.)
    static QString systemErrorText(int errnum);
    // systemErrorText of the errno a failed file operation left, else the fallback text.
    static QString fileErrorText(int errnum, const QString& fallback);

private:
    QString m_message;
};
