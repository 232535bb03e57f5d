#include "push/records/QuotaBook.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

// The quota file, as another program (or a damaged disk) may have left it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir folder;
    QFile file(folder.filePath(QString::fromLatin1(QuotaBook::FileName)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    file.close();
    const QDateTime now(QDate(2026, 12, 13), QTime(4, 0), Qt::UTC); // 12:00 in Beijing
    QuotaBook book(folder.path(), [now] { return now; });
    const QString key = QStringLiteral("https://www.example.com|");
    for (const char* name : {"https://www.example.com|", "huge|", "neg|", "frac|", "text|"}) {
        const qint64 limit = book.limit(QString::fromLatin1(name));
        if (limit < -1 || limit > QuotaBook::MaxRemain)
            __builtin_trap(); // only quotas that can be
    }
    (void)book.refusedForQuota(key, 2000);
    return 0;
}
