#pragma once

#include <QString>

namespace AppDir {

// The program folder with its trailing separator: the given folder, or the executable's.
QString resolve(const QString& folder = {});

} // namespace AppDir
