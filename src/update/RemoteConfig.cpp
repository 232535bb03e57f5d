/*
 * Reads each remote configuration key from the INI text's section through IniFile::value.
 */
#include "update/RemoteConfig.h"

#include "core/IniFile.h"

RemoteConfig RemoteConfig::fromIniText(const QString& text)
{
    const QString section = QString::fromUtf16(Section);
    const auto read = [&](const QString& key) { return IniFile::value(text, section, key); };
    RemoteConfig config;
    config.UpdateFileName = read(QStringLiteral("程序文件名"));
    config.RemoteVersion = read(QStringLiteral("更新版本号"));
    config.UpdateUrl = read(QStringLiteral("程序更新地址"));
    // There are always ten entries, 图片地址0 to 图片地址9, even when keys are missing, so an entry's
    // index is its key's number.
    for (int i = 0; i < 10; ++i)
        config.PictureUrls.append(read(QStringLiteral("图片地址%1").arg(i)));
    config.ChangeLogUrl = read(QStringLiteral("更新日志"));
    config.UpdateSignature = read(QStringLiteral("更新签名"));
    config.UpdateFileSize = read(QStringLiteral("程序大小"));
    return config;
}
