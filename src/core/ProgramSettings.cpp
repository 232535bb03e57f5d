/*
 * Holds the decoded settings file and looks each key up in its "settings" section on every call.
 */
#include "core/ProgramSettings.h"

#include "core/IniFile.h"

#include <QFile>

ProgramSettings ProgramSettings::load(const QString& appDir)
{
    ProgramSettings settings;
    QFile file(appDir + QString::fromLatin1(FileName));
    if (file.open(QIODevice::ReadOnly))
        settings.m_text = IniFile::decode(file.readAll());
    return settings;
}

QString ProgramSettings::value(const char* key) const
{
    return IniFile::value(m_text, QStringLiteral("settings"), QString::fromLatin1(key));
}

bool ProgramSettings::isOn(const char* key) const
{
    const QString text = value(key);
    // Any other text, including "yes" or "on", counts as off.
    return text.compare(u"true", Qt::CaseInsensitive) == 0 || text == u"1";
}
