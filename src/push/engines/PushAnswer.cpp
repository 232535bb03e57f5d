/*
 * Turns a search engine's answer to a push into counts. A JSON object is read by its success and
 * remain keys. Any other answer, including an object with no success key, goes to the text rule,
 * which strips known keys and splits what is left at "|". refusedUrls and isOverQuota each read
 * the answer or error body on their own, and no function keeps state between calls.
 */
#include "push/engines/PushAnswer.h"

#include "core/QuilloryError.h"
#include "core/SplitDelimited.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>
#include <optional>

namespace {

// Whole numbers below 9e15 print without a fraction, so 12.0 gives "12", while 12.5 gives "12.5".
// Strings pass through, and any other value, including a missing key, gives empty text.
QString valueText(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (std::floor(number) == number && std::abs(number) < 9.0e15)
            return QString::number(qint64(number));
        return QString::number(number);
    }
    if (value.isString())
        return value.toString();
    return {};
}

// The key suffix ("", "_mip", …) under which the object reports the accepted count.
std::optional<QString> acceptedSuffix(const QJsonObject& object, const QString& type)
{
    if (!type.isEmpty() && object.contains(u"success_" + type))
        return u'_' + type;
    if (object.contains(u"success"))
        return QString();
    const QStringList keys = object.keys();
    for (const QString& key : keys) {
        if (key.startsWith(u"success_"))
            return key.mid(7);
    }
    return std::nullopt;
}

std::optional<PushAnswer::Fields> readJson(const QString& answer, const QString& type)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const std::optional<QString> suffix = acceptedSuffix(object, type);
    if (!suffix)
        return std::nullopt;
    PushAnswer::Fields fields;
    fields.accepted = valueText(object.value(u"success" + *suffix));
    // Without a typed remain key the plain one is read: {"success_mip":3,"remain":97} gives
    // accepted "3" and remain "97".
    fields.remain =
        valueText(object.contains(u"remain" + *suffix) ? object.value(u"remain" + *suffix)
                                                       : object.value(u"remain"));
    return fields;
}

} // namespace

// Any occurrence counts, so a key such as success_mip, or the word inside longer text, makes the
// answer accepted.
bool PushAnswer::isAccepted(const QString& answer)
{
    return answer.contains(u"success", Qt::CaseSensitive);
}

QString PushAnswer::interfaceType(const QString& pushUrl)
{
    return QUrlQuery(QUrl(pushUrl)).queryItemValue(QStringLiteral("type"));
}

QStringList PushAnswer::textRuleFields(const QString& answer)
{
    QString text = answer;
    text.remove(u' ');
    text.replace(u',', u'|');
    text.remove(u':');
    // "reamin_amp" and "reamin_mip" are spelt as the rule has always spelt them, on purpose:
    // an answer's "remain_mip" is then cut by "remain" and leaves "_mip" in its field.
    for (const char16_t* key : {u"remain_batch", u"success_batch", u"remain_daily",
                                u"success_daily", u"reamin_amp", u"success_amp", u"reamin_mip",
                                u"success_mip", u"remain", u"success", u"\"\"", u"{", u"}"})
        text.remove(QString::fromUtf16(key));
    // Example: {"remain":4999,"success":1} becomes {"remain"4999|"success"1}, then {""4999|""1}
    // once the keys go, then 4999|1. Longer keys are removed before their prefixes "remain" and
    // "success". Fields are taken by position, so the order of the answer's values decides which
    // is which.
    return SplitDelimited(text, u'|');
}

PushAnswer::Fields PushAnswer::read(const QString& answer, const QString& type)
{
    if (const auto fields = readJson(answer, type))
        return *fields;
    const QStringList fields = textRuleFields(answer);
    // Fewer than two fields throws rather than returning a half-read answer.
    if (fields.size() < 2)
        throw QuilloryError::listIndexOutOfBounds(1);
    return {fields.at(1), fields.at(0)};
}

QStringList PushAnswer::refusedUrls(const QString& answer)
{
    // An answer that is not a JSON object gives an empty object, and so no refused URL. An array
    // entry that is not a string is added as empty text.
    const QJsonObject object = QJsonDocument::fromJson(answer.toUtf8()).object();
    QStringList refused;
    for (const char* key : {"not_same_site", "not_valid"}) {
        const QJsonArray urls = object.value(QLatin1String(key)).toArray();
        for (const QJsonValue& url : urls)
            refused.append(url.toString());
    }
    return refused;
}

bool PushAnswer::isOverQuota(int responseCode, const QByteArray& errorBody)
{
    return responseCode == 400 && errorBody.contains("over quota");
}
