#pragma once

#include <QDateTime>
#include <QLocale>
#include <QObject>

#include <functional>

// The activity log: every message gets the current time stamp in front of it. The window
// shows the lines; nothing here keeps them.
class ActivityLog : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    // How the time stamp is written: the locale's short date and long time (the window), or
    // ISO 8601 with the offset from UTC (a log read by programs and people in other zones).
    enum class StampForm
    {
        Locale,
        Iso8601,
    };

    explicit ActivityLog(QObject* parent = nullptr);

    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setLocale(const QLocale& locale) { m_locale = locale; }
    const QLocale& locale() const { return m_locale; }
    void setStampForm(StampForm form) { m_stampForm = form; }

    // message begins with a blank that separates it from the time stamp
    void AddLogLine(const QString& message);
    // A line of its own without a time stamp.
    void AddBareLine(const QString& text) { emit lineAdded(text); }

signals:
    void lineAdded(const QString& line);

private:
    Clock m_clock;
    QLocale m_locale;
    StampForm m_stampForm = StampForm::Locale;
};
