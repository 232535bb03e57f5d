#pragma once

#include <QString>

namespace AppInfo {

// Application title: window caption and caption of every error box.
inline QString title()
{
    return QStringLiteral("Quillory v1.13");
}

} // namespace AppInfo
