#pragma once

#include <QString>

// The push URL as the selector shows it: the value of its token parameter is a secret, so all
// but its first two and last two characters are hidden. So is an IndexNow key, wherever the
// address names it.
QString maskedPushUrl(const QString& pushUrl);
