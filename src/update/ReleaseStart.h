#pragma once

#include <QString>

// Starting an installed release, with the way back: a release that replaced the program of the
// same name leaves the old one as "<program>.previous"; should the new one not start, the old
// one is put back and started instead, so that a working program always runs.
namespace ReleaseStart {

QString previousOf(const QString& program);
// Keeps the program's current file as previousOf(program) (a hard link, else a copy).
bool keepPrevious(const QString& program);
// Starts the program detached in its folder; when it cannot start, the previous one kept for
// it is put back and started, or else the fallback (the program that installed it). False
// when nothing could be started.
bool start(const QString& program, const QString& fallback = {});

} // namespace ReleaseStart
