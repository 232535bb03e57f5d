#pragma once

#include "core/HttpClient.h"
#include "core/ToolkitTimer.h"
#include "update/RemoteConfig.h"
#include "update/UpdateSettings.h"

#include <QObject>

#include <functional>
#include <memory>

class ActivityLog;
class ContentPanel;
class QSaveFile;
class Sha256;

// The start-up chain: the remote configuration (timer_config), the self-update (timer_update,
// closes) and the usage picture and change log (down). Each job is started by a timer that
// only the job before it arms; requests are answered asynchronously on the window's thread,
// so the window never waits for the network.
class StartupChain : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* CurrentVersionText = "13";
    static constexpr int RetryPeriodMs = 5000;
    static constexpr int RetryFastForMs = 60000; // then the period doubles
    static constexpr int RetryLongestMs = 10 * 60000;
    // The most taken of each answer; a larger one fails like an unreachable server.
    static constexpr qint64 MaxTextBytes = 1 << 20; // configuration, change log
    static constexpr qint64 MaxPictureBytes = 16 << 20;
    static constexpr qint64 MaxReleaseBytes = qint64(1) << 30; // unless the configuration says less
    // A release download slower than this fails (it has no overall time limit).
    static constexpr int ReleaseLowSpeedBytesPerSecond = 1024;
    static constexpr int ReleaseLowSpeedSeconds = 30;

    struct Environment
    {
        ActivityLog& log;
        ContentPanel& content;
        QString programPath;                      // the running program's file
        std::function<void()> closeWindow;        // closes the window; the program ends
        std::function<void(QString)> restartInto; // the program to start once this one ended
    };

    explicit StartupChain(Environment environment, QObject* parent = nullptr);
    ~StartupChain() override;

    ToolkitTimer& timer_config() { return m_timerConfig; }
    ToolkitTimer& timer_update() { return m_timerUpdate; }
    ToolkitTimer& closes() { return m_closes; }
    ToolkitTimer& down() { return m_down; }
    const RemoteConfig& config() const { return m_config; }
    QString CurrentVersion() const { return m_currentVersion; }

    // Arms the first link of the chain for the program in appDir (with trailing separator).
    void start(const QString& appDir);
    void setTimerScale(double scale);
    void setRequestTimeouts(int connectMs, int readMs);
    void setReleaseLowSpeedSeconds(int seconds) { m_releaseLowSpeedSeconds = seconds; }
    // An installed copy (its files belong to the package manager) replaces and deletes no
    // program file: a newer version is announced with its address, and the chain goes on.
    void setInstalledCopy(bool installed) { m_installedCopy = installed; }
    bool isInstalledCopy() const { return m_installedCopy; }

    void timer_configTimer();
    void timer_updateTimer();
    void closesTimer();
    void downTimer();

private:
    enum class Fetch
    {
        Configuration,
        Release,
        Picture,
        ChangeLog
    };

    HttpSettings httpSettings(Fetch fetch) const;
    qint64 releaseLimit() const;
    void request(Fetch fetch, const QString& url,
                 void (StartupChain::*answered)(const HttpResult&));
    void onConfiguration(const HttpResult& result);
    void installUpdate();
    void announceUpdate();
    void onDownload(const HttpResult& result);
    void refuseUpdate();
    bool isInstalledRelease() const;
    void alreadyInstalled();
    void updateFailed(const QString& reason);
    bool isLeftByUpdate(const QString& path) const;
    int nextConfigRetryMs();
    void upToDate();
    void removeWhatAnUpdateLeft();
    void onPicture(const HttpResult& result);
    void onChangeLog(const HttpResult& result);

    Environment m_env;
    QString m_appDir;
    UpdateSettings m_settings;
    RemoteConfig m_config;
    QString m_currentVersion;
    std::unique_ptr<HttpClient> m_client;
    std::unique_ptr<QSaveFile> m_download;
    std::unique_ptr<Sha256> m_digest;
    qint64 m_downloaded = 0;
    int m_connectTimeoutMs = 15000;
    int m_readTimeoutMs = 30000;
    int m_releaseLowSpeedSeconds = ReleaseLowSpeedSeconds;
    bool m_installedCopy = false;
    qint64 m_configRetriedMs = 0; // waited so far for a configuration that did not come
    ToolkitTimer m_timerConfig;
    ToolkitTimer m_timerUpdate;
    ToolkitTimer m_closes;
    ToolkitTimer m_down;
};
