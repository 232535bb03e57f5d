#pragma once

#include <QString>

// The settings of this copy: section "settings" of "quillory.ini" beside the program, read
// once. Every setting is optional; a missing file or key reads as the empty text.
class ProgramSettings
{
public:
    static constexpr const char* FileName = "quillory.ini";

    // appDir with its trailing separator.
    static ProgramSettings load(const QString& appDir);

    QString value(const char* key) const;
    bool isOn(const char* key) const; // "true" (any letter case) or "1"

private:
    QString m_text;
};
