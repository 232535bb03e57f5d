#pragma once

#include <QString>

// Where the program keeps its data files. A copy in a folder it may write (portable use, a
// build folder) keeps them beside itself; an installed copy (its folder is the install
// prefix's bindir, or one it may not write) keeps them in $XDG_DATA_HOME/quillory.
namespace AppDir {

// The given folder with its trailing separator; empty: the data folder of the running program.
QString resolve(const QString& folder = {});

// Whether a program in this folder is an installed copy: the package manager, not the
// program, owns its files.
bool isInstalledCopy(const QString& programFolder);

// Whether the folder is the bindir of the prefix this program was built for.
bool isInstallBindir(const QString& programFolder);

// $XDG_DATA_HOME/quillory (~/.local/share/quillory), created when missing (readable by its
// user only), with its trailing separator.
QString userDataFolder();

// The data folder of a program in programFolder, with its trailing separator.
QString dataFolderFor(const QString& programFolder);

} // namespace AppDir
