#include "update/StartupChain.h"

#include "core/ActivityLog.h"
#include "core/IniFile.h"
#include "core/IntegerText.h"
#include "core/QuilloryError.h"
#include "core/TextFile.h"
#include "update/ContentPanel.h"
#include "update/ReleaseStart.h"
#include "update/Sha256.h"
#include "update/UpdateSignature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QTimer>

namespace {

const QString configFileName = QStringLiteral("Config.ini");
const QString cleanupFileName = QStringLiteral("垃圾.ini");
const QString cleanupSection = QStringLiteral("配置");
const QString cleanupKey = QStringLiteral("垃圾路径");
const QString changeLogFileName = QStringLiteral("logs.txt");
const QString installedFileName = QStringLiteral("quillory-update.ini");
const QString installedSignatureKey = QStringLiteral("已安装签名");

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

bool isJpeg(const QByteArray& bytes)
{
    return bytes.startsWith("\xFF\xD8\xFF");
}

bool sameFile(const QString& a, const QString& b)
{
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    return !canonicalA.isEmpty()
               ? canonicalA == QFileInfo(b).canonicalFilePath()
               : QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

} // namespace

StartupChain::StartupChain(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)), m_timerConfig(1000, this),
      m_timerUpdate(1000, this), m_closes(500, this), m_down(5000, this)
{
    m_timerConfig.setObjectName(QStringLiteral("timer_config"));
    m_timerUpdate.setObjectName(QStringLiteral("timer_update"));
    m_closes.setObjectName(QStringLiteral("closes"));
    m_down.setObjectName(QStringLiteral("down"));
    connect(&m_timerConfig, &ToolkitTimer::timeout, this, &StartupChain::timer_configTimer);
    connect(&m_timerUpdate, &ToolkitTimer::timeout, this, &StartupChain::timer_updateTimer);
    connect(&m_closes, &ToolkitTimer::timeout, this, &StartupChain::closesTimer);
    connect(&m_down, &ToolkitTimer::timeout, this, &StartupChain::downTimer);
}

StartupChain::~StartupChain() = default;

void StartupChain::start(const QString& appDir)
{
    m_appDir = appDir;
    m_timerConfig.setEnabled(true);
}

void StartupChain::setTimerScale(double scale)
{
    for (ToolkitTimer* timer : {&m_timerConfig, &m_timerUpdate, &m_closes, &m_down})
        timer->setScale(scale);
}

void StartupChain::setRequestTimeouts(int connectMs, int readMs)
{
    m_connectTimeoutMs = connectMs;
    m_readTimeoutMs = readMs;
}

HttpSettings StartupChain::httpSettings(Fetch fetch) const
{
    HttpSettings settings;
    settings.connectTimeoutMs = m_connectTimeoutMs;
    settings.readTimeoutMs = m_readTimeoutMs;
    settings.totalTimeoutMs = m_settings.network.requestTimeoutMs;
    settings.proxy = m_settings.network.proxy;
    settings.extraCaCertificates = m_settings.extraCaCertificates;
    switch (fetch) {
    case Fetch::Configuration:
    case Fetch::ChangeLog:
        settings.maxBodyBytes = MaxTextBytes;
        break;
    case Fetch::Picture:
        settings.maxBodyBytes = MaxPictureBytes;
        break;
    case Fetch::Release:
        // However long it takes, as long as it keeps moving.
        settings.totalTimeoutMs = 0;
        settings.maxBodyBytes = releaseLimit();
        settings.lowSpeedBytesPerSecond = ReleaseLowSpeedBytesPerSecond;
        settings.lowSpeedSeconds = m_releaseLowSpeedSeconds;
        break;
    }
    return settings;
}

qint64 StartupChain::releaseLimit() const
{
    bool known = false;
    const qint64 published = m_config.UpdateFileSize.trimmed().toLongLong(&known);
    return known && published > 0 ? std::min(published, MaxReleaseBytes) : MaxReleaseBytes;
}

void StartupChain::request(Fetch fetch, const QString& url,
                           void (StartupChain::*answered)(const HttpResult&))
{
    if (m_client)
        m_client.release()->deleteLater(); // may still be inside its finished signal
    m_client = std::make_unique<HttpClient>(httpSettings(fetch));
    if (m_download) {
        m_client->setBodySink([this](QByteArrayView bytes) {
            m_digest->add(bytes);
            m_downloaded += bytes.size();
            return m_download->write(bytes.data(), bytes.size()) == bytes.size();
        });
    }
    connect(m_client.get(), &HttpClient::finished, this,
            [this, answered](const HttpResult& result) { (this->*answered)(result); });
    m_client->Get(QUrl(url));
}

// The configuration: fetched until a non-empty answer arrives, then the update check.
void StartupChain::timer_configTimer()
{
    m_timerConfig.setEnabled(false);
    m_settings = UpdateSettings::load(m_appDir);
    request(Fetch::Configuration, m_settings.configAddress, &StartupChain::onConfiguration);
}

void StartupChain::onConfiguration(const HttpResult& result)
{
    if (!result.ok)
        m_env.log.AddBareLine(QString::number(result.responseCode));
    if (result.body.isEmpty()) {
        m_timerConfig.setInterval(nextConfigRetryMs());
        m_timerConfig.setEnabled(true);
        return;
    }
    m_configRetriedMs = 0;
    const QString path = m_appDir + configFileName;
    if (!writeBytes(path, result.body))
        return; // no message, no further attempt
    QFile written(path);
    written.open(QIODevice::ReadOnly);
    m_config = RemoteConfig::fromIniText(IniFile::decode(written.readAll()));
    written.close();
    QFile::remove(path);
    m_timerUpdate.setEnabled(true);
}

// Every 5 s for the first minute, then twice as long after each failure, up to 10 minutes:
// a server that stays away costs a line now and then, not one every 5 s all day.
int StartupChain::nextConfigRetryMs()
{
    int period = RetryPeriodMs;
    if (m_configRetriedMs >= RetryFastForMs)
        period = int(std::min<qint64>(qint64(m_timerConfig.interval()) * 2, RetryLongestMs));
    m_configRetriedMs += period;
    return period;
}

// The update check: a newer version is downloaded, checked, put in place and started after
// this program has ended (an installed copy only names it); an up-to-date program removes
// what an update left behind.
void StartupChain::timer_updateTimer()
{
    m_timerUpdate.setEnabled(false);
    m_currentVersion = QString::fromLatin1(CurrentVersionText);
    qint32 remote = 0;
    qint32 current = 0;
    try {
        remote = IntegerText::toInt(m_config.RemoteVersion);
        current = IntegerText::toInt(m_currentVersion);
    } catch (const QuilloryError&) {
        return; // no version published: the chain ends here without a word
    }
    if (remote > current && m_installedCopy)
        announceUpdate();
    else if (remote > current && isInstalledRelease())
        alreadyInstalled();
    else if (remote > current)
        installUpdate();
    else
        upToDate();
}

// The release installed last, named again: it said it was older than it was published as.
// Installing it again would restart the program for ever.
bool StartupChain::isInstalledRelease() const
{
    const QString installed =
        IniFile::valueInFile(m_appDir + installedFileName, cleanupSection, installedSignatureKey);
    return !installed.isEmpty() &&
           installed.compare(m_config.UpdateSignature.trimmed(), Qt::CaseInsensitive) == 0;
}

void StartupChain::alreadyInstalled()
{
    m_env.log.AddLogLine(tr(" 发布的新版本已安装过,其版本号低于公布的版本号,不再重复更新!"));
    m_down.setEnabled(true);
}

// Where to get the new version: the release address the configuration names.
void StartupChain::announceUpdate()
{
    m_env.log.AddLogLine(tr(" 发现新版本%1,本程序由软件包安装,不自动更新,请从 %2 获取")
                             .arg(m_config.RemoteVersion.trimmed(), m_config.UpdateUrl.trimmed()));
    m_down.setEnabled(true);
}

void StartupChain::installUpdate()
{
    m_env.log.AddLogLine(tr(" 程序发现有新版本,正在自动更新..."));
    if (!UpdateSignature::isPlainFileName(m_config.UpdateFileName) ||
        m_config.UpdateSignature.isEmpty() || m_settings.publicKeys.isEmpty()) {
        refuseUpdate();
        return;
    }
    // Written beside its final name and renamed into place only once it has been checked.
    m_download = std::make_unique<QSaveFile>(m_appDir + m_config.UpdateFileName);
    if (!m_download->open(QIODevice::WriteOnly)) {
        m_download.reset();
        return;
    }
    m_digest = std::make_unique<Sha256>();
    m_downloaded = 0;
    request(Fetch::Release, m_config.UpdateUrl, &StartupChain::onDownload);
}

void StartupChain::onDownload(const HttpResult& result)
{
    std::unique_ptr<QSaveFile> download = std::move(m_download);
    if (!result.ok || m_downloaded == 0) {
        download->cancelWriting(); // the program goes on as it is
        updateFailed(result.ok ? QStringLiteral("empty file") : result.errorText);
        return;
    }
    if (!UpdateSignature::verify(m_settings.publicKeys, m_config.RemoteVersion,
                                 m_config.UpdateFileName, m_digest->result(),
                                 m_config.UpdateSignature)) {
        download->cancelWriting();
        refuseUpdate();
        return;
    }
    download->setPermissions(download->permissions() | QFileDevice::ExeOwner |
                             QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    const QString newProgram = m_appDir + m_config.UpdateFileName;
    // A release of this program's own name replaces it: the old one stays as "….previous"
    // until the new one runs, to be put back should the new one not start.
    const bool replacesItself = sameFile(newProgram, m_env.programPath);
    const QString previous = ReleaseStart::previousOf(m_env.programPath);
    if (replacesItself && !ReleaseStart::keepPrevious(m_env.programPath)) {
        download->cancelWriting();
        updateFailed(QStringLiteral("cannot keep %1").arg(previous));
        return;
    }
    if (!download->commit()) {
        updateFailed(download->errorString());
        if (replacesItself)
            QFile::remove(previous);
        return;
    }
    // The new program deletes the file named here once it runs; never the one it runs from.
    try {
        IniFile::setValueInFile(m_appDir + cleanupFileName, cleanupSection, cleanupKey,
                                replacesItself ? previous : m_env.programPath);
    } catch (const QuilloryError& error) {
        updateFailed(error.message()); // the new file stays, unopened
        return;
    }
    try {
        IniFile::setValueInFile(m_appDir + installedFileName, cleanupSection, installedSignatureKey,
                                m_config.UpdateSignature.trimmed());
    } catch (const QuilloryError&) {
        // not remembered: a release that lies about its version could come again
    }
    m_env.restartInto(newProgram);
    m_closes.setEnabled(true);
}

void StartupChain::refuseUpdate()
{
    m_env.log.AddLogLine(tr(" 新版本未通过签名校验,已拒绝本次更新!"));
    m_down.setEnabled(true); // this program goes on: its picture and change log
}

void StartupChain::updateFailed(const QString& reason)
{
    m_env.log.AddLogLine(tr(" 更新失败:") + reason);
    m_down.setEnabled(true);
}

// What an update left is the old program: a plain executable file beside this one, never
// this program and never one of the data files kept here.
bool StartupChain::isLeftByUpdate(const QString& path) const
{
    const QFileInfo file(path);
    static const QStringList dataSuffixes{
        QStringLiteral("txt"),    QStringLiteral("ini"),        QStringLiteral("json"),
        QStringLiteral("sqlite"), QStringLiteral("sqlite-wal"), QStringLiteral("sqlite-shm"),
        QStringLiteral("lock"),   QStringLiteral("so"),         QStringLiteral("pem"),
        QStringLiteral("jpg")};
    return file.isAbsolute() && file.isFile() && !file.isSymLink() && file.isExecutable() &&
           file.absoluteDir().canonicalPath() == QDir(m_appDir).canonicalPath() &&
           !sameFile(path, m_env.programPath) &&
           !dataSuffixes.contains(file.suffix(), Qt::CaseInsensitive) &&
           !file.fileName().startsWith(u'.');
}

void StartupChain::upToDate()
{
    if (!m_installedCopy)
        removeWhatAnUpdateLeft();
    m_env.log.AddLogLine(tr(" 当前程序版本为最新版本!"));
    m_down.setEnabled(true);
}

void StartupChain::removeWhatAnUpdateLeft()
{
    const QString cleanup = m_appDir + cleanupFileName;
    const QString oldProgram = IniFile::valueInFile(cleanup, cleanupSection, cleanupKey);
    if (!oldProgram.isEmpty() && isLeftByUpdate(oldProgram))
        QFile::remove(oldProgram);
    QFile::remove(cleanup);
}

void StartupChain::closesTimer()
{
    m_closes.setEnabled(false);
    m_env.closeWindow();
}

// The usage picture and the change log.
void StartupChain::downTimer()
{
    m_down.setEnabled(false);
    request(Fetch::Picture, m_config.PictureUrls.value(0), &StartupChain::onPicture);
}

void StartupChain::onPicture(const HttpResult& result)
{
    if (!result.body.isEmpty()) {
        QImage picture;
        if (!isJpeg(result.body) || !picture.loadFromData(result.body, "JPEG"))
            return; // not a JPEG picture: the job ends here
        m_env.content.showPicture(picture);
    }
    QTimer::singleShot(100, this, [this] {
        request(Fetch::ChangeLog, m_config.ChangeLogUrl, &StartupChain::onChangeLog);
    });
}

void StartupChain::onChangeLog(const HttpResult& result)
{
    if (result.body.isEmpty())
        return;
    const QString path = m_appDir + changeLogFileName;
    if (!writeBytes(path, result.body))
        return;
    try {
        m_env.content.showChangeLog(TextFile::readLines(path));
    } catch (const QuilloryError&) {
        return;
    }
    QFile::remove(path);
}
