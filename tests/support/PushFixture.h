#pragma once

#include "core/ActivityLog.h"
#include "core/HandlerGuard.h"
#include "core/LogStamp.h"
#include "core/TextFile.h"
#include "push/run/InterfaceSelector.h"
#include "push/run/PushContext.h"
#include "support/FakePushPanel.h"
#include "support/RecordingMessageBoxes.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

// The push subsystem over a temporary program folder, a plain panel and recorded boxes.
struct PushFixture
{
    PushFixture() : guard(boxes), context{panel, log, boxes, guard, dir.path() + u'/', {}, 0, {}}
    {
        QObject::connect(&log, &ActivityLog::lineAdded,
                         [this](const QString& line) { lines.append(line); });
        // A fixed time stamp, so that messages() can strip it.
        log.setClock(&PushFixture::now);
    }

    static QDateTime now() { return QDateTime(QDate(2026, 12, 13), QTime(10, 0, 0)); }

    // https://www.example.com/0.html, 1.html, …
    static QStringList numberedUrls(int count)
    {
        QStringList list;
        for (int i = 0; i < count; ++i)
            list.append(QStringLiteral("https://www.example.com/%1.html").arg(i));
        return list;
    }

    QString path(const QString& name) const { return dir.path() + u'/' + name; }

    void writeFile(const QString& name, const QByteArray& bytes) const
    {
        QFile file(path(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }

    void writeInterfaces(const QStringList& lines) const
    {
        TextFile::writeLines(path(QString::fromUtf16(InterfaceSelector::FileName)), lines);
    }

    void writeList(const QString& name, const QStringList& urls) const
    {
        TextFile::writeLines(path(name), urls);
    }

    // One interface pushing urls to pushUrl, chosen as the operator would; the log starts empty.
    void chooseOnlyInterface(InterfaceSelector& selector, const QString& pushUrl,
                             const QStringList& urls)
    {
        writeList(QStringLiteral("list.txt"), urls);
        writeInterfaces({pushUrl + QStringLiteral("|list.txt")});
        selector.jiazaijiekou();
        panel.selected = 0;
        selector.jiekouChange();
        lines.clear();
    }

    // The logged messages without their time stamps.
    QStringList messages() const
    {
        QStringList result;
        for (const QString& line : lines)
            result.append(line.mid(LogStamp::format(now(), log.locale()).size()));
        return result;
    }

    QTemporaryDir dir;
    FakePushPanel panel;
    ActivityLog log;
    RecordingMessageBoxes boxes;
    HandlerGuard guard;
    PushContext context;
    QStringList lines;
};
