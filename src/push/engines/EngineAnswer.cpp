/*
 * Shared readers for what engines answer. It pulls out a refusal's message, capped at 300
 * characters. It masks a secret wherever it appears in a text. It turns a 404, or a push address
 * that cannot be used, into a Misconfigured outcome that does not give up the list.
 */
#include "push/engines/EngineAnswer.h"

#include <QJsonDocument>
#include <QJsonObject>

QString EngineAnswer::message(const QByteArray& errorBody)
{
    const QJsonObject answer = QJsonDocument::fromJson(errorBody).object();
    const QString message = answer.value(QStringLiteral("message")).toString();
    if (!message.isEmpty())
        return message.left(300);
    // When there is no JSON "message", or the body is not a JSON object at all, the first 300
    // bytes are read as UTF-8 text, with runs of whitespace collapsed.
    return QString::fromUtf8(errorBody.left(300)).simplified();
}

QString EngineAnswer::maskedSecret(const QString& secret)
{
    // With four characters or fewer, each one becomes a star, so "abcd" gives "****". A longer
    // secret always gives eight characters: "abcdefgh" gives "ab****gh", and "abcde" gives
    // "ab****de".
    if (secret.size() <= 4)
        return QString(secret.size(), u'*');
    return secret.left(2) + QStringLiteral("****") + secret.right(2);
}

QString EngineAnswer::maskedEverywhere(const QString& text, const QString& secret)
{
    // An empty secret has nothing to hide, so the text comes back as it is.
    if (secret.isEmpty())
        return text;
    QString result = text;
    return result.replace(secret, maskedSecret(secret));
}

std::optional<EngineOutcome> EngineAnswer::wrongAddress(const HttpResult& result)
{
    // Only a failed request that got a 404, or whose address could not be used, is judged here. A
    // success or any other failure is left to the engine.
    if (result.ok || (result.responseCode != 404 && !result.unusableAddress))
        return std::nullopt;
    EngineOutcome outcome;
    outcome.kind = EngineOutcome::Kind::Misconfigured;
    outcome.givesUpList = false;
    outcome.reason =
        result.responseCode == 404
            ? QStringLiteral("the engine answered \"%1\": the push URL's address is wrong")
                  .arg(result.errorText)
            : QStringLiteral("the push URL cannot be used (%1)").arg(result.errorText);
    return outcome;
}
