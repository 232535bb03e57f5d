/*
 * Builds a random string from a pool of the chosen character classes, using Qt's global generator.
 */
#include "core/RandomText.h"

#include <QRandomGenerator>

QString RandomText(int length, bool upper, bool lower, bool digits)
{
    QString pool;
    if (upper)
        pool += QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    if (lower)
        pool += QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    if (digits)
        pool += QStringLiteral("0123456789");
    if (pool.isEmpty() || length < 1)
        return {};
    QString text;
    text.reserve(length);
    auto* generator = QRandomGenerator::global();
    for (int i = 0; i < length; ++i)
        text += pool.at(generator->bounded(pool.size()));
    return text;
}
