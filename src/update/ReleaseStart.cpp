/*
 * Starts a release detached in its own folder. When it cannot start, the kept previous file is put
 * back under its name and started, or else the fallback is started. keepPrevious saves that
 * previous file before a release replaces the program.
 */
#include "update/ReleaseStart.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

namespace {

bool startDetached(const QString& program)
{
    return QProcess::startDetached(program, {}, QFileInfo(program).absolutePath());
}

} // namespace

QString ReleaseStart::previousOf(const QString& program)
{
    return program + QStringLiteral(".previous");
}

bool ReleaseStart::keepPrevious(const QString& program)
{
    const QString previous = previousOf(program);
    // A stale copy is removed first, since link fails when the name already exists.
    QFile::remove(previous);
    if (::link(QFile::encodeName(program).constData(), QFile::encodeName(previous).constData()) ==
        0)
        return true;
    return QFile::copy(program, previous);
}

bool ReleaseStart::start(const QString& program, const QString& fallback)
{
    if (startDetached(program))
        return true;
    const QString previous = previousOf(program);
    if (QFileInfo::exists(previous)) {
        // Removed first because QFile::rename does not overwrite an existing file.
        QFile::remove(program);
        return QFile::rename(previous, program) && startDetached(program);
    }
    return !fallback.isEmpty() && QFileInfo(fallback).isExecutable() && startDetached(fallback);
}
