#pragma once

#include <QString>
#include <QStringList>

// The values of the remote configuration file (section "配置"); empty until it arrives.
struct RemoteConfig
{
    static constexpr const char16_t* Section = u"配置";

    QString UpdateFileName;  // 程序文件名
    QString RemoteVersion;   // 更新版本号
    QString UpdateUrl;       // 程序更新地址
    QStringList PictureUrls; // 图片地址0 … 图片地址9
    QString ChangeLogUrl;    // 更新日志
    QString UpdateSignature; // 更新签名: Ed25519 over the published version, file name and digest
    QString UpdateFileSize; // 程序大小: the release's size in bytes; a larger download fails

    // Reads the keys from an INI file's text; missing ones are empty.
    static RemoteConfig fromIniText(const QString& text);
};
