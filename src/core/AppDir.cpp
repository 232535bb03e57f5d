#include "core/AppDir.h"

#include <QCoreApplication>

QString AppDir::resolve(const QString& folder)
{
    QString dir = folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}
