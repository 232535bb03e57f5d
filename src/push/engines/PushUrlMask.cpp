/*
 * Rebuilds the push URL piece by piece, copying the text between token matches as it stands and
 * replacing each token value, then lets IndexNow hide its key in the result.
 */
#include "push/engines/PushUrlMask.h"

#include "push/engines/IndexNowEndpoint.h"

#include <QRegularExpression>

QString maskedPushUrl(const QString& pushUrl)
{
    static const QRegularExpression token(QStringLiteral("([?&]token=)([^&#]*)"),
                                          QRegularExpression::CaseInsensitiveOption);
    QString masked;
    qsizetype copied = 0;
    auto it = token.globalMatch(pushUrl);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString value = match.captured(2);
        masked += QStringView(pushUrl).sliced(copied, match.capturedEnd(1) - copied);
        // Example: token=abcdef12 becomes token=ab****12, while a value of four characters or
        // fewer, such as abc, becomes *** of the same length.
        masked += value.size() <= 4 ? QString(value.size(), u'*')
                                    : value.left(2) + QStringLiteral("****") + value.right(2);
        copied = match.capturedEnd(2);
    }
    masked += QStringView(pushUrl).sliced(copied);
    // An IndexNow key stands in its own parameter and in the key file's name.
    if (IndexNowEndpoint::isEndpoint(pushUrl))
        return IndexNowEndpoint(pushUrl).masked(masked);
    return masked;
}
