#include "core/AppDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString withSeparator(QString dir)
{
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

} // namespace

QString AppDir::resolve(const QString& folder)
{
    return folder.isEmpty() ? dataFolderFor(QCoreApplication::applicationDirPath())
                            : withSeparator(folder);
}

// Root may write /usr/bin, so the bindir counts on its own.
bool AppDir::isInstalledCopy(const QString& programFolder)
{
    return isInstallBindir(programFolder) || !QFileInfo(programFolder).isWritable();
}

bool AppDir::isInstallBindir(const QString& programFolder)
{
    const QString bindir = QFileInfo(QStringLiteral(QUILLORY_INSTALL_BINDIR)).canonicalFilePath();
    return !bindir.isEmpty() && QFileInfo(programFolder).canonicalFilePath() == bindir;
}

QString AppDir::userDataFolder()
{
    // Qt reads XDG_DATA_HOME and falls back to ~/.local/share as the XDG rules say.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QStringLiteral("/quillory");
    // A folder that cannot be made shows up as the files' own errors. One made here holds the
    // interface lines with their tokens: for this user's eyes only.
    if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
    return withSeparator(folder);
}

QString AppDir::dataFolderFor(const QString& programFolder)
{
    return isInstalledCopy(programFolder) ? userDataFolder() : withSeparator(programFolder);
}
