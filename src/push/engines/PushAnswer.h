#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Reading the search engine's answer to a push.
namespace PushAnswer {

struct Fields
{
    QString accepted; // URLs accepted, as text
    QString remain;   // remaining daily quota, as text
};

// An answer is accepted when it holds "success" anywhere (case-sensitive).
bool isAccepted(const QString& answer);

// The value of the push URL's type parameter ("mip", "amp", "batch", …), empty without one.
QString interfaceType(const QString& pushUrl);

// The accepted count and the remaining quota. A JSON object is read by its keys, preferring
// success_<type>/remain_<type> for a typed interface; any other answer by the text rule.
// Throws QuilloryError when the text rule finds fewer than two fields.
Fields read(const QString& answer, const QString& type);

// The URLs the answer names as not taken: its "not_same_site" and "not_valid" arrays.
QStringList refusedUrls(const QString& answer);

// A 400 answer that says the daily quota is used up ("over quota"), the one refusal that is
// not a fault of the interface line.
bool isOverQuota(int responseCode, const QByteArray& errorBody);

// The text rule: strip the known keys and punctuation, then split at "|"; field 0 is the
// remaining quota, field 1 the accepted count.
QStringList textRuleFields(const QString& answer);

} // namespace PushAnswer
