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

private:
    QString m_message;
};
