/*
 * Picks the window's language from the ini setting and the system's UI languages, and installs the
 * English translator when English wins. choose() tests the trimmed setting before the system list,
 * so an explicit en or zh value decides on its own. forDataFolder feeds it the ini value together
 * with systemUiLanguages(), which consults the environment's messages locale before QLocale.
 */
#include "core/UiLanguage.h"

#include "core/ProgramSettings.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

namespace {

bool isEnglish(const QString& name)
{
    // Matches "en" alone, or followed by a region after a dash or underscore, in any case; "eng"
    // does not match.
    return name.compare(u"en", Qt::CaseInsensitive) == 0 ||
           name.startsWith(u"en-", Qt::CaseInsensitive) ||
           name.startsWith(u"en_", Qt::CaseInsensitive);
}

bool isChinese(const QString& name)
{
    return name.compare(u"zh", Qt::CaseInsensitive) == 0 ||
           name.startsWith(u"zh-", Qt::CaseInsensitive) ||
           name.startsWith(u"zh_", Qt::CaseInsensitive);
}

} // namespace

UiLanguage::Language UiLanguage::choose(const QString& setting, const QStringList& uiLanguages)
{
    const QString chosen = setting.trimmed();
    if (isEnglish(chosen))
        return Language::English;
    if (isChinese(chosen))
        return Language::Chinese;
    // Only the first system language counts: {"de", "en"} gives Chinese, and so does {"C"} from
    // systemUiLanguages().
    if (!uiLanguages.isEmpty() && isEnglish(uiLanguages.first()))
        return Language::English;
    return Language::Chinese;
}

UiLanguage::Language UiLanguage::forDataFolder(const QString& appDir)
{
    return choose(ProgramSettings::load(appDir).value("language"), systemUiLanguages());
}

QStringList UiLanguage::systemUiLanguages()
{
    QString messages;
    // The first non-empty variable wins, in gettext's order: an LC_ALL of fr_FR hides an English
    // LANG.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        messages = qEnvironmentVariable(name);
        if (!messages.isEmpty())
            break;
    }
    if (messages.isEmpty() || messages == u"C" || messages == u"POSIX" ||
        messages.startsWith(u"C."))
        return {QStringLiteral("C")};
    return QLocale::system().uiLanguages();
}

void UiLanguage::install(Language language)
{
    if (language != Language::English || !QCoreApplication::instance())
        return;
    // Parented to the application so that it lasts as long as the application; if loading fails it
    // is deleted and the source text stays.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(englishTranslation()))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

QString UiLanguage::englishTranslation()
{
    return QStringLiteral(":/i18n/quillory_en.qm");
}
