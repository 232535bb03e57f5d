#pragma once

#include <QString>
#include <QStringList>

class QTranslator;

// The language of the window and the log. Chinese is the source text and the default; English
// when quillory.ini says "language=en", or when it says nothing and the system's first UI
// language is English. A C or POSIX locale keeps Chinese.
class UiLanguage
{
public:
    enum class Language
    {
        Chinese,
        English
    };

    // setting: the value of "language" in quillory.ini; uiLanguages: QLocale::uiLanguages().
    static Language choose(const QString& setting, const QStringList& uiLanguages);

    // The choice for the data folder (with its trailing separator) and the system's locale.
    static Language forDataFolder(const QString& appDir);

    // QLocale::uiLanguages() of the system, or {"C"} when the messages' locale (LC_ALL,
    // LC_MESSAGES, LANG) is C or POSIX: as for gettext, LANGUAGE then does not count.
    static QStringList systemUiLanguages();

    // Installs the English translation into the application when the language is English
    // (Chinese needs none). The translator lives as long as the application.
    static void install(Language language);

    // Resource path of the English translation.
    static QString englishTranslation();
};
