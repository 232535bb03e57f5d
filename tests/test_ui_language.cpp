/*
 * Tests UiLanguage, which decides between English and Chinese for the user interface. choose
 * weighs an explicit language setting against the list of system UI languages. systemUiLanguages
 * builds that list from the locale environment variables. forDataFolder reads the setting from
 * quillory.ini in a given folder. englishTranslation provides the English translation for a
 * QTranslator, with Chinese as the source text.
 */
#include "core/UiLanguage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

using Language = UiLanguage::Language;

class TestUiLanguage : public QObject
{
    Q_OBJECT

private slots:
    void choose_data();
    void choose();
    void systemUiLanguages_data();
    void systemUiLanguages();
    void forDataFolder_readsTheSettingOfQuilloryIni();
    void englishTranslation_isEmbeddedAndTranslatesTheWindow();
};

void TestUiLanguage::choose_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QStringList>("uiLanguages");
    QTest::addColumn<Language>("expected");

    const QStringList english{QStringLiteral("en-US"), QStringLiteral("en-Latn-US"),
                              QStringLiteral("en")};
    const QStringList chinese{QStringLiteral("zh-CN"), QStringLiteral("zh-Hans-CN"),
                              QStringLiteral("zh")};
    // Without a setting, English is chosen only when the first system language is English,
    // whatever its region.
    QTest::newRow("English system") << QString() << english << Language::English;
    QTest::newRow("British English")
        << QString() << QStringList{QStringLiteral("en-GB")} << Language::English;
    QTest::newRow("Chinese system") << QString() << chinese << Language::Chinese;
    // A C or POSIX locale, an empty list and any language other than English all give Chinese.
    QTest::newRow("C or POSIX") << QString() << QStringList{QStringLiteral("C")}
                                << Language::Chinese;
    QTest::newRow("no language") << QString() << QStringList() << Language::Chinese;
    QTest::newRow("German system")
        << QString() << QStringList{QStringLiteral("de-DE")} << Language::Chinese;
    // Only the first language counts: English in second place still gives Chinese.
    QTest::newRow("English second")
        << QString() << QStringList{QStringLiteral("zh-CN"), QStringLiteral("en")}
        << Language::Chinese;
    QTest::newRow("language=en on Chinese") << QStringLiteral("en") << chinese << Language::English;
    QTest::newRow("language=zh on English") << QStringLiteral("zh") << english << Language::Chinese;
    // The setting is matched after trimming and ignoring case, and "zh_CN" counts as Chinese.
    QTest::newRow("language=EN, spaced") << QStringLiteral(" EN ") << chinese << Language::English;
    QTest::newRow("language=zh_CN") << QStringLiteral("zh_CN") << english << Language::Chinese;
    // A setting naming neither language is ignored and the system list decides, which here gives
    // English.
    QTest::newRow("unknown setting") << QStringLiteral("fr") << english << Language::English;
}

void TestUiLanguage::choose()
{
    QFETCH(QString, setting);
    QFETCH(QStringList, uiLanguages);
    QFETCH(Language, expected);
    QCOMPARE(UiLanguage::choose(setting, uiLanguages), expected);
}

void TestUiLanguage::systemUiLanguages_data()
{
    QTest::addColumn<QByteArray>("lcAll");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<bool>("plainC"); // else: Qt's uiLanguages(), which LANGUAGE may lead
    // A C locale gives the plain list {"C"}, whether it comes from LC_ALL or from LANG, and so
    // does having nothing set at all.
    QTest::newRow("C.UTF-8") << QByteArray("C.UTF-8") << QByteArray() << true;
    // LC_ALL takes precedence over LANG, so the English LANG has no effect in this row.
    QTest::newRow("C") << QByteArray("C") << QByteArray("en_US.UTF-8") << true;
    QTest::newRow("POSIX") << QByteArray("POSIX") << QByteArray() << true;
    QTest::newRow("nothing set") << QByteArray() << QByteArray() << true;
    QTest::newRow("LANG=C.UTF-8") << QByteArray() << QByteArray("C.UTF-8") << true;
    QTest::newRow("zh_CN.GBK") << QByteArray("zh_CN.GBK") << QByteArray() << false;
    QTest::newRow("LANG=en_US.UTF-8") << QByteArray() << QByteArray("en_US.UTF-8") << false;
}

// A C locale keeps Chinese even when LANGUAGE names English (test_languages runs the program
// with each system language: QLocale reads the environment once per process).
void TestUiLanguage::systemUiLanguages()
{
    QFETCH(QByteArray, lcAll);
    QFETCH(QByteArray, lang);
    QFETCH(bool, plainC);
    // The four variables are saved so they can be put back after the call.
    const QByteArray oldAll = qgetenv("LC_ALL");
    const QByteArray oldMessages = qgetenv("LC_MESSAGES");
    const QByteArray oldLang = qgetenv("LANG");
    const QByteArray oldLanguage = qgetenv("LANGUAGE");
    qputenv("LC_ALL", lcAll);
    // LC_MESSAGES is cleared so a value inherited from the outer environment cannot decide the
    // outcome.
    qunsetenv("LC_MESSAGES");
    qputenv("LANG", lang);
    // Every row names English in LANGUAGE, so the C rows show that LANGUAGE is ignored under a C
    // locale.
    qputenv("LANGUAGE", "en_US:en");
    const QStringList languages = UiLanguage::systemUiLanguages();
    // The variables are restored before any comparison, since a failing QCOMPARE returns at once
    // and would leave them changed.
    qputenv("LC_ALL", oldAll);
    qputenv("LC_MESSAGES", oldMessages);
    qputenv("LANG", oldLang);
    qputenv("LANGUAGE", oldLanguage);
    // For locales other than C, the expected list is whatever Qt gives for this process's own
    // system locale.
    QCOMPARE(languages,
             plainC ? QStringList{QStringLiteral("C")} : QLocale::system().uiLanguages());
    // The {"C"} list must still lead choose to Chinese, even though LANGUAGE named English.
    if (plainC)
        QCOMPARE(UiLanguage::choose(QString(), languages), Language::Chinese);
}

void TestUiLanguage::forDataFolder_readsTheSettingOfQuilloryIni()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // forDataFolder is given the folder with a trailing slash, and the ini file is written
    // directly inside it.
    const QString appDir = dir.path() + u'/';
    for (const auto& [text, expected] : {std::pair{"language=en", Language::English},
                                         std::pair{"language=zh", Language::Chinese}}) {
        QFile ini(appDir + QStringLiteral("quillory.ini"));
        // Truncate makes the second round replace the first round's setting rather than add to it.
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(QByteArray("[settings]\r\n") + text + "\r\n");
        ini.close();
        QCOMPARE(UiLanguage::forDataFolder(appDir), expected);
    }
}

void TestUiLanguage::englishTranslation_isEmbeddedAndTranslatesTheWindow()
{
    QTranslator translator;
    QVERIFY(translator.load(UiLanguage::englishTranslation()));
    // Chinese is the source text, looked up in the context "TForm1", so a loaded translation must
    // turn it into English.
    QCOMPARE(translator.translate("TForm1", "开始推送"), QStringLiteral("Start push"));
}

QTEST_GUILESS_MAIN(TestUiLanguage)
#include "test_ui_language.moc"
