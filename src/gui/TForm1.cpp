#include "gui/TForm1.h"

#include "core/AppDir.h"
#include "core/AppInfo.h"
#include "core/NetworkSettings.h"
#include "core/ProgramSettings.h"
#include "core/QuilloryError.h"
#include "gui/ElasticPage.h"
#include "gui/FocusMarker.h"
#include "gui/ModuleCrawlBrowser.h"
#include "gui/PageControl.h"
#include "gui/ScreenFitter.h"
#include "gui/StatisticsPanel.h"
#include "gui/UiFont.h"
#include "gui/UsageHelp.h"
#include "push/engines/PushEngines.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>

#include <algorithm>

Q_LOGGING_CATEGORY(lcStartup, "quillory.startup", QtWarningMsg)

namespace {

template <typename Widget, typename... Args>
Widget* place(QWidget* parent, const char* name, QRect geometry, Args&&... args)
{
    auto* widget = new Widget(std::forward<Args>(args)..., parent);
    if (name)
        widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

QLabel* label(QWidget* parent, const QString& text, QPoint at)
{
    auto* caption = new QLabel(text, parent);
    caption->move(at);
    caption->adjustSize();
    return caption;
}

// Fonts wider than the design's let a label grow to maxWidth, then make its font smaller, so
// that its text is never cut.
void fitOnOneLine(QLabel* label, int maxWidth)
{
    const auto advance = [label] {
        return QFontMetrics(label->font()).horizontalAdvance(label->text()) + 2;
    };
    label->resize(std::clamp(advance(), label->width(), maxWidth), label->height());
    QFont font = label->font();
    while (advance() > label->width() && font.pixelSize() > 9) {
        font.setPixelSize(font.pixelSize() - 1);
        label->setFont(font);
    }
}

const QSize designSize(558, 849);

// Each tab holds one panel that fills it and paints its own background; on a window too small for
// what the panel holds, the rest scrolls into view (also as the focus moves there).
ElasticPage* tabPanel(PageControl* pages, const QString& caption)
{
    auto* page = new ElasticPage;
    page->setAutoFillBackground(true);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setWidget(page);
    pages->addTab(scroll, caption);
    return page;
}

} // namespace

TForm1::TForm1(const Options& options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_options(options), m_ownBoxes(this),
      m_boxes(options.boxes ? *options.boxes : static_cast<MessageBoxes&>(m_ownBoxes)),
      m_guard(m_boxes)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(AppInfo::title());
    setFont(windowFont());
    setFixedSize(designSize);
    QPalette background = palette();
    background.setColor(QPalette::Window, background.color(QPalette::Button));
    setPalette(background);
    if (m_options.clock)
        m_log.setClock(m_options.clock);

    PageControl1 = place<PageControl>(this, "PageControl1", rect());
    buildPushTab(tabPanel(PageControl1, tr("实时推送")));
    buildUsageTab(tabPanel(PageControl1, tr("使用说明")));
    buildCollectorTab(tabPanel(PageControl1, tr("网址抓取")));
    buildChangeLogTab(tabPanel(PageControl1, tr("更新日志")));
    buildStatisticsTab(tabPanel(PageControl1, tr("推送统计")));
    PageControl1->setCurrentIndex(0);
    new FocusMarker(this);

    m_panel = std::make_unique<WindowPushPanel>(
        WindowPushPanel::Controls{zong, jin, cheng, jian, tingzhi, guaji, jiekou});
    m_push = std::make_unique<PushContext>(
        PushContext{*m_panel, m_log, m_boxes, m_guard, {}, {}, 0, {}});
    m_selector = std::make_unique<InterfaceSelector>(*m_push);
    m_run = std::make_unique<PushRun>(*m_push, *m_selector, this);
    m_run->click().setScale(options.timerScale);
    m_run->deng().setScale(options.timerScale);
    createCrawl();
    createStartupChain();
    connectHandlers();

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    // Before the native window exists, so that its size limits are set once.
    if (m_options.fitScreen) {
        auto* fitter =
            new ScreenFitter(this, designSize, [this](QSize fitted) { resizeTo(fitted); });
        fitter->fitFirst();
    }
}

TForm1::~TForm1()
{
    // The run and the walk go first: a request still out, or a page still loading, must not
    // outlive the state it reports to.
    m_run.reset();
    m_crawl->abandon();
}

void TForm1::resizeTo(QSize size)
{
    setFixedSize(size);
    PageControl1->setGeometry(rect());
    const auto pages = PageControl1->findChildren<ElasticPage*>();
    for (ElasticPage* page : pages)
        page->giveUpHeight(designSize.height() - size.height());
}

void TForm1::buildPushTab(ElasticPage* page)
{
    auto* data = place<QGroupBox>(page, nullptr, {6, 0, 538, 146}, tr("推送数据"));
    label(data, tr("推送总数:"), {14, 25});
    zong = place<QLineEdit>(data, "zong", {74, 21, 100, 20}, QStringLiteral("0"));
    label(data, tr("推送进度:"), {189, 25});
    jin = place<QLineEdit>(data, "jin", {249, 21, 100, 20}, QStringLiteral("0"));
    label(data, tr("推送成功:"), {14, 56});
    cheng = place<QLineEdit>(data, "cheng", {74, 52, 100, 20}, QStringLiteral("0"));
    label(data, tr("间隔时间:"), {189, 56});
    jian = place<QLineEdit>(data, "jian", {249, 52, 75, 20}, QStringLiteral("5"));
    label(data, tr("秒"), {337, 55});
    Button1 = place<QPushButton>(data, "Button1", {364, 19, 75, 25}, tr("开始推送"));
    tingzhi = place<QCheckBox>(data, "tingzhi", {457, 23, 75, 17}, tr("停止推送"));
    guaji = place<QCheckBox>(data, "guaji", {457, 56, 75, 17}, tr("挂机模式"));
    label(data, tr("推送接口:"), {14, 87});
    jiekou = place<QComboBox>(data, "jiekou", {74, 84, 447, 20});
    jiekou->setEditable(true);
    jiekou->setInsertPolicy(QComboBox::NoInsert);
    jiekou->setEditText(tr("下拉选择您要推送的接口(接口在程序目录下的接口.txt中配置)"));
    auto* notice = place<QLabel>(data, nullptr, {22, 117, 486, 12}, PushEngines::supportedText());
    notice->setStyleSheet(QStringLiteral("color: red;"));
    fitOnOneLine(notice, data->width() - notice->x() - 4);

    auto* logBox = place<QGroupBox>(page, nullptr, {6, 151, 538, 663}, tr("推送日志"));
    Memo1 = place<QPlainTextEdit>(logBox, "Memo1", {10, 17, 520, 637});
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Unattended for days: the oldest lines go, the memory stays flat.
    Memo1->setMaximumBlockCount(MaxLogLines);
    // The operator may type into the log, but Tab leaves it like any other control.
    Memo1->setTabChangesFocus(true);
    page->stretch(logBox, 106);
    page->stretch(Memo1, 80);
    // Row by row, as the tab reads.
    const QList<QWidget*> order{zong, jin, Button1, tingzhi, cheng, jian, guaji, jiekou, Memo1};
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TForm1::buildUsageTab(ElasticPage* page)
{
    Image1 = place<QLabel>(page, "Image1", {8, 8, 529, 801});
    // The picture and the help keep their size: on a low window the tab scrolls.
    m_usageHelp = place<UsageHelp>(page, nullptr, Image1->geometry());
}

void TForm1::buildCollectorTab(ElasticPage* page)
{
    auto* crawl = place<QGroupBox>(page, nullptr, {8, 2, 532, 57}, tr("网址抓取"));
    label(crawl, tr("地址:"), {16, 24});
    Edit1 = place<QLineEdit>(crawl, "Edit1", {52, 21, 141, 20},
                             QStringLiteral("https://www.baidu.com/"));
    Button3 = place<QPushButton>(crawl, "Button3", {215, 17, 75, 25}, tr("开始抓取"));
    CheckBox1 = place<QCheckBox>(crawl, "CheckBox1", {308, 21, 78, 17}, tr("停止抓取"));
    Label9 = place<QLabel>(crawl, "Label9", {415, 19, 110, 14});
    // The embedded browser is created when it is first needed; until then its place is empty.
    Web1 = place<QWidget>(page, "Web1", {8, 72, 532, 737});
    Button4 = place<QPushButton>(page, "Button4", {457, 777, 75, 25}, tr("保存列表"));
    page->stretch(Web1, 150);
    page->keepToBottom(Button4);
    setTabOrder(Edit1, Button3);
    setTabOrder(Button3, CheckBox1);
    setTabOrder(CheckBox1, Button4);
}

void TForm1::buildChangeLogTab(ElasticPage* page)
{
    Memo2 = place<QPlainTextEdit>(page, "Memo2", {8, 8, 529, 801}, QStringLiteral("Memo2"));
    Memo2->setTabChangesFocus(true);
    page->stretch(Memo2, 100);
    Memo2->setFrameShape(QFrame::NoFrame);
    QPalette face = Memo2->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    Memo2->setPalette(face);
}

void TForm1::buildStatisticsTab(ElasticPage* page)
{
    m_statistics = place<StatisticsPanel>(page, "statistics", {8, 8, 529, 801}, m_guard);
    m_statistics->setTimerScale(m_options.timerScale);
    m_statistics->setClock(m_options.clock);
    page->stretch(m_statistics, 480);
}

void TForm1::createCrawl()
{
    m_crawlPanel = std::make_unique<WindowCrawlPanel>(Edit1, CheckBox1, Label9);
    auto createBrowser = [this]() -> CrawlBrowser* {
        if (m_options.createBrowser)
            return m_options.createBrowser(Web1);
        return new ModuleCrawlBrowser(Web1, this);
    };
    m_crawl = new LinkCrawl({*m_crawlPanel, m_boxes, m_guard, createBrowser}, this);
    m_crawl->setTimerScale(m_options.timerScale);
}

void TForm1::createStartupChain()
{
    m_contentPanel = std::make_unique<WindowContentPanel>(Image1, Memo2, m_usageHelp);
    m_startup =
        new StartupChain({m_log, *m_contentPanel, programPath(), [this] { close(); },
                          [this](const QString& newProgram) { m_restartProgram = newProgram; }},
                         this);
    m_startup->setTimerScale(m_options.timerScale);
    // The package manager owns an installed copy's files: a newer version is only announced.
    m_startup->setInstalledCopy(AppDir::isInstalledCopy(programFolder()));
}

void TForm1::connectHandlers()
{
    connect(&m_log, &ActivityLog::lineAdded, Memo1, &QPlainTextEdit::appendPlainText);
    // The folder is ours while a run goes on; quillory-push may use it in between.
    connect(Button1, &QPushButton::clicked, this, [this] {
        m_guard.run([this] {
            takeFolderPushLock();
            openPushHistory();
            m_run->Button1Click();
        });
        releaseFolderIfIdle();
    });
    connect(m_run.get(), &PushRun::ended, this, &TForm1::releaseFolderIfIdle);
    connect(Button3, &QPushButton::clicked, this,
            m_guard.wrap([this] { m_crawl->Button3Click(); }));
    connect(Button4, &QPushButton::clicked, this,
            m_guard.wrap([this] { m_crawl->Button4Click(m_push->appDir); }));
    connect(jiekou, &QComboBox::activated, this, [this](int index) {
        m_panel->noteChosen(index);
        m_guard.run([this] { m_selector->jiekouChange(); });
    });
    connect(jiekou->lineEdit(), &QLineEdit::textEdited, this, [this] {
        m_panel->noteTyped();
        m_guard.run([this] { m_selector->jiekouChange(); });
    });
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    m_guard.run([this] { FormShow(); });
    qCInfo(lcStartup) << "window shown";
}

void TForm1::closeEvent(QCloseEvent* event)
{
    m_guard.run([this] { FormClose(); });
    QWidget::closeEvent(event);
}

void TForm1::FormShow()
{
    m_push->pushList = UrlList();
    m_crawl->clearCollected();
    useDataFolder();
    m_usageHelp->setDataFolder(m_push->appDir);
    const ProgramSettings settings = ProgramSettings::load(m_push->appDir);
    m_run->step().setNetworkSettings(NetworkSettings::fromProgramSettings(settings));
    m_push->network = NetworkSettings::fromProgramSettings(settings);
    useQuotaBookIfAsked(settings);
    usePushHistoryIfAsked(settings);
    m_statistics->setDataFolder(m_push->appDir, m_push->interfaceFile,
                                settings.value("skip_accepted_days").toInt());
    m_selector->prepareInterfaceFile();
    if (m_options.startupChain)
        m_startup->start(m_push->appDir);
}

// The folder the options name, or the one the program's place decides (beside it, or the
// user's data folder for an installed copy), which the log then names.
void TForm1::useDataFolder()
{
    if (!m_options.appDir.isEmpty()) {
        m_push->appDir = AppDir::resolve(m_options.appDir);
        return;
    }
    m_push->appDir = AppDir::dataFolderFor(programFolder());
    m_log.AddLogLine(tr(" 数据文件目录:") + QDir::cleanPath(m_push->appDir));
}

QString TForm1::programPath() const
{
    return m_options.programPath.isEmpty() ? QCoreApplication::applicationFilePath()
                                           : m_options.programPath;
}

QString TForm1::programFolder() const
{
    return QFileInfo(programPath()).absolutePath();
}

void TForm1::FormClose()
{
    m_selector->abortSourceRead();
    m_run->stop();
    m_crawl->abandon();
    m_push->pushList = UrlList();
    m_crawl->clearCollected();
}

// "quota_aware=true": batches never larger than the quota known to remain.
void TForm1::useQuotaBookIfAsked(const ProgramSettings& settings)
{
    if (!settings.isOn("quota_aware"))
        return;
    m_quota = std::make_unique<QuotaBook>(m_push->appDir);
    m_run->step().setQuotaBook(m_quota.get());
}

// Accepted URLs are recorded (the statistics tab shows them) unless "push_history=false";
// "skip_accepted_days=N": a list leaves out those accepted within the last N days. Without
// that the history is opened by the first push, so that merely opening a folder creates none.
void TForm1::usePushHistoryIfAsked(const ProgramSettings& settings)
{
    m_history.reset();
    m_push->history = nullptr;
    m_push->skipAcceptedDays = 0;
    m_historyKeptDays = 0;
    if (settings.value("push_history").trimmed().compare(u"false", Qt::CaseInsensitive) == 0)
        return;
    const int days = std::max(settings.value("skip_accepted_days").toInt(), 0);
    // "history_days=N" (90): what the history keeps, never fewer days than it skips.
    const int keptDays = settings.value("history_days").toInt();
    m_historyKeptDays = std::max(keptDays > 0 ? keptDays : PushHistory::DefaultKeptDays, days);
    m_push->skipAcceptedDays = days;
    if (days > 0)
        openPushHistory();
}

void TForm1::openPushHistory()
{
    if (m_history || m_historyKeptDays <= 0)
        return;
    m_history = std::make_unique<PushHistory>(m_push->appDir);
    if (!m_history->isUsable())
        return;
    m_history->forgetOlderThan(m_historyKeptDays);
    m_push->history = m_history.get();
}

void TForm1::takeFolderPushLock()
{
    if (!m_folderLock)
        m_folderLock = std::make_unique<FolderPushLock>(m_push->appDir);
    if (!m_folderLock->tryLock())
        throw QuilloryError(tr("另一个推送(quillory-push)正在使用这个目录,请等它结束后再开始推送"));
}

void TForm1::releaseFolderIfIdle()
{
    if (m_folderLock && !m_run->isActive())
        m_folderLock->unlock();
}

void TForm1::bringToFront()
{
    if (isMinimized()) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        showNormal();
    } else {
        raise();
    }
    activateWindow();
}
