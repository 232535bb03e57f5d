#include "collector/LinkCrawl.h"
#include "core/AnsiCodePage.h"
#include "core/HandlerGuard.h"
#include "core/TextFile.h"
#include "core/UiLanguage.h"
#include "gui/TForm1.h"
#include "push/engines/PushEngines.h"
#include "support/FakeCrawlBrowser.h"
#include "support/PushEnginePeer.h"
#include "support/RecordingMessageBoxes.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

namespace {

// Chinese text left once the name of the interface file, which no language changes, is gone.
QStringList chineseIn(QString text)
{
    text.remove(QStringLiteral("接口.txt"));
    static const QRegularExpression han(QStringLiteral("[^\\n]*\\p{Han}[^\\n]*"));
    QStringList lines;
    auto it = han.globalMatch(text);
    while (it.hasNext())
        lines.append(it.next().captured());
    return lines;
}

// The English translation in this process while it lives; none for Chinese.
class Translation
{
public:
    explicit Translation(bool english)
    {
        if (english && m_translator.load(UiLanguage::englishTranslation()))
            m_installed = QCoreApplication::installTranslator(&m_translator);
    }
    ~Translation()
    {
        if (m_installed)
            QCoreApplication::removeTranslator(&m_translator);
    }
    bool isInstalled() const { return m_installed; }

private:
    QTranslator m_translator;
    bool m_installed = false;
};

} // namespace

// A push, a collector walk and a first start of the window in each language: English when
// quillory.ini or the system's language says so, else the Chinese of the source.
class TestLanguages : public QObject
{
    Q_OBJECT
private slots:
    void pushCommand_data();
    void pushCommand();
    void collectorWalk_data();
    void collectorWalk();
    void windowFirstStart_english_showsNoChinese();
    void banner_namesEveryEngine_data();
    void banner_namesEveryEngine();
};

void TestLanguages::pushCommand_data()
{
    QTest::addColumn<QString>("setting");     // language= in quillory.ini
    QTest::addColumn<QByteArray>("lcAll");    // the system's locale
    QTest::addColumn<QByteArray>("language"); // LANGUAGE
    QTest::addColumn<bool>("english");
    QTest::newRow("Chinese system")
        << QString() << QByteArray("zh_CN.GBK") << QByteArray() << false;
    QTest::newRow("English system")
        << QString() << QByteArray("zh_CN.GBK") << QByteArray("en_US:en") << true;
    QTest::newRow("C.UTF-8, LANGUAGE=en")
        << QString() << QByteArray("C.UTF-8") << QByteArray("en_US:en") << false;
    QTest::newRow("language=en on a Chinese system")
        << QStringLiteral("en") << QByteArray("zh_CN.GBK") << QByteArray() << true;
    QTest::newRow("language=zh on an English system")
        << QStringLiteral("zh") << QByteArray("zh_CN.GBK") << QByteArray("en") << false;
}

void TestLanguages::pushCommand()
{
    QFETCH(QString, setting);
    QFETCH(QByteArray, lcAll);
    QFETCH(QByteArray, language);
    QFETCH(bool, english);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PushEnginePeer peer;
    QVERIFY(peer.listen());
    peer.setDefaultAnswer(PeerAnswer::accepted(3, 7));
    TextFile::writeLines(dir.filePath(QStringLiteral("接口.txt")),
                         {peer.pushUrl(QStringLiteral("urls")) + QStringLiteral("|urls.txt")});
    TextFile::writeLines(dir.filePath(QStringLiteral("urls.txt")),
                         {QStringLiteral("https://www.example.com/1.html"),
                          QStringLiteral("https://www.example.com/2.html"),
                          QStringLiteral("https://www.example.com/3.html")});
    if (!setting.isEmpty())
        TextFile::writeLines(dir.filePath(QStringLiteral("quillory.ini")),
                             {QStringLiteral("[settings]"), QStringLiteral("language=") + setting});

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(lcAll));
    environment.remove(QStringLiteral("LC_MESSAGES"));
    environment.remove(QStringLiteral("LANG"));
    if (language.isEmpty())
        environment.remove(QStringLiteral("LANGUAGE"));
    else
        environment.insert(QStringLiteral("LANGUAGE"), QString::fromLatin1(language));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QUILLORY_PUSH_PROGRAM),
                  {QStringLiteral("--dir"), dir.path(), QStringLiteral("--interval"),
                   QStringLiteral("0"), QStringLiteral("--pause"), QStringLiteral("0")});
    QVERIFY(process.waitForStarted());
    // The peer answers on this thread: wait with the event loop running.
    QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000));
    const char* codePage = lcAll.startsWith("zh_CN.GBK") ? "GBK" : "UTF-8";
    const QString out = AnsiCodePage::decodeWith(codePage, process.readAllStandardOutput());
    const QString err = AnsiCodePage::decodeWith(codePage, process.readAllStandardError());
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(peer.requests.size(), 1);

    const QStringList expected =
        english ? QStringList{QStringLiteral(" Selected interface number: 0"),
                              QStringLiteral(" Detected the Baidu default push interface!"),
                              QStringLiteral(" Submitted 3 URLs, remaining quota 7")}
                : QStringList{QStringLiteral(" 当前选择的接口序号为:0"),
                              QStringLiteral(" 系统检测到当前接口为默认推送接口!"),
                              QStringLiteral(" 本次提交成功3条 剩余配额为7次")};
    for (const QString& line : expected)
        QVERIFY2(out.contains(line), qPrintable(line + QStringLiteral(" not in:\n") + out));
    // The summary is English in both.
    QVERIFY2(out.contains(QStringLiteral("sent 3, accepted 3")), qPrintable(out));
    if (english)
        QVERIFY2(chineseIn(out + err).isEmpty(), qPrintable(chineseIn(out + err).join(u'\n')));
}

void TestLanguages::collectorWalk_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("finished");
    QTest::addColumn<QString>("saved"); // %1: the list's name
    QTest::newRow("Chinese") << false << QStringLiteral("采集数据:3条\n\r任务序号:2条")
                             << QStringLiteral("抓取完成！")
                             << QStringLiteral("已将 %1 保存到当前程序目录!");
    QTest::newRow("English") << true << QStringLiteral("Collected: 3\n\rPage no.: 2")
                             << QStringLiteral("Collecting finished!")
                             << QStringLiteral("Saved %1 in the program's data folder!");
}

void TestLanguages::collectorWalk()
{
    QFETCH(bool, english);
    QFETCH(QString, status);
    QFETCH(QString, finished);
    QFETCH(QString, saved);
    const Translation translation(english);
    QCOMPARE(translation.isInstalled(), english);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString start = QStringLiteral("http://site.test/index");
    const QString a = QStringLiteral("http://site.test/a");
    const QString b = QStringLiteral("http://site.test/b");
    FakeCrawlPanel panel;
    panel.address = start;
    RecordingMessageBoxes boxes;
    HandlerGuard guard(boxes);
    FakeCrawlBrowser* browser = nullptr;
    LinkCrawl crawl({panel, boxes, guard, [&] { return browser = new FakeCrawlBrowser(this); }});
    crawl.setTimerScale(0.001);
    crawl.Button3Click();
    QVERIFY(browser);
    browser->addPage(start, {a, b});
    browser->addPage(a, {start});
    QVERIFY(QTest::qWaitFor([&] { return !boxes.shown.isEmpty(); }, 5000));
    QCOMPARE(panel.status, status);
    QCOMPARE(boxes.texts(), QStringList{finished});

    crawl.Button4Click(dir.path() + u'/');
    QCOMPARE(boxes.shown.size(), 2);
    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QCOMPARE(boxes.shown.last().text, saved.arg(files.first()));
    crawl.abandon();
    delete browser;
}

// What a new operator sees on an English system: every control, the log and the first box.
void TestLanguages::windowFirstStart_english_showsNoChinese()
{
    const Translation translation(true);
    QVERIFY(translation.isInstalled());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TextFile::writeLines(
        dir.filePath(QStringLiteral("quillory.ini")),
        {QStringLiteral("[settings]"), QStringLiteral("config_url=http://127.0.0.1:1/Config.ini")});
    RecordingMessageBoxes boxes;
    WindowOptions options;
    options.appDir = dir.path() + u'/';
    options.boxes = &boxes;
    TForm1 window(options);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QStringList texts;
    for (const auto* tabs : window.findChildren<QTabWidget*>()) {
        for (int i = 0; i < tabs->count(); ++i)
            texts << tabs->tabText(i);
    }
    for (const auto* label : window.findChildren<QLabel*>())
        texts << label->text();
    for (const auto* button : window.findChildren<QAbstractButton*>())
        texts << button->text();
    for (const auto* box : window.findChildren<QGroupBox*>())
        texts << box->title();
    for (const auto* combo : window.findChildren<QComboBox*>())
        texts << combo->currentText();
    for (const auto* edit : window.findChildren<QPlainTextEdit*>())
        texts << edit->toPlainText();
    texts << boxes.texts();
    for (const MessageBoxRequest& box : std::as_const(boxes.shown))
        texts << box.caption;
    const QString all = texts.join(u'\n');
    QVERIFY2(chineseIn(all).isEmpty(), qPrintable(chineseIn(all).join(u'\n')));
    QVERIFY2(all.contains(QStringLiteral("Start push")), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("IndexNow, Bing and Google!")), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("First use: please set up \"接口.txt\"")),
             qPrintable(all));
    window.close();
}

void TestLanguages::banner_namesEveryEngine_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("Chinese") << false
                             << QStringList{QStringLiteral("百度推送"), QStringLiteral("更新"),
                                            QStringLiteral("删除"),     QStringLiteral("快速收录"),
                                            QStringLiteral("MIP"),      QStringLiteral("AMP"),
                                            QStringLiteral("熊掌号"),   QStringLiteral("IndexNow"),
                                            QStringLiteral("Bing"),     QStringLiteral("Google")};
    QTest::newRow("English") << true
                             << QStringList{
                                    QStringLiteral("Baidu push"), QStringLiteral("update"),
                                    QStringLiteral("delete"),     QStringLiteral("daily"),
                                    QStringLiteral("MIP"),        QStringLiteral("AMP"),
                                    QStringLiteral("batch"),      QStringLiteral("IndexNow"),
                                    QStringLiteral("Bing"),       QStringLiteral("Google")};
}

void TestLanguages::banner_namesEveryEngine()
{
    QFETCH(bool, english);
    QFETCH(QStringList, names);
    const Translation translation(english);
    const QString banner = PushEngines::supportedText();
    for (const QString& name : names)
        QVERIFY2(banner.contains(name), qPrintable(name + u" not in " + banner));
    QCOMPARE(chineseIn(banner).isEmpty(), english);
}

QTEST_MAIN(TestLanguages)
#include "test_languages.moc"
