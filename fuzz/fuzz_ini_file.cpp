#include "core/IniFile.h"
#include "core/QuilloryError.h"
#include "update/RemoteConfig.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

// INI files from outside: the remote configuration, quillory.ini and the update's own files,
// read as text and changed in place.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir folder;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = IniFile::decode(bytes);
    const RemoteConfig config = RemoteConfig::fromIniText(text);
    (void)IniFile::value(text, QStringLiteral("settings"), QStringLiteral("proxy"));
    if (config.UpdateFileName.size() > IniFile::MaxValueLength)
        __builtin_trap(); // values are cut at their longest

    const QString path = folder.filePath(QStringLiteral("fuzz.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(bytes);
    file.close();
    try {
        IniFile::setValueInFile(path, QStringLiteral("配置"), QStringLiteral("垃圾路径"),
                                QStringLiteral("/tmp/quillory-13"));
    } catch (const QuilloryError&) {
        return 0;
    }
    // What was set reads back, whatever else the file held.
    if (IniFile::valueInFile(path, QStringLiteral("配置"), QStringLiteral("垃圾路径")) !=
        QStringLiteral("/tmp/quillory-13"))
        __builtin_trap();
    return 0;
}
