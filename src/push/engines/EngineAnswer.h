#pragma once

#include "push/engines/PushEngine.h"

#include <QByteArray>
#include <QString>

#include <optional>

// What every engine reads the same way.
namespace EngineAnswer {

// What the engine said of a refusal: its JSON "message", else the start of its text; at
// most 300 characters.
QString message(const QByteArray& errorBody);

// A secret as it may be shown: its first two and last two characters, the rest hidden
// (all of it when it is that short).
QString maskedSecret(const QString& secret);
// The text with every occurrence of the secret shown masked.
QString maskedEverywhere(const QString& text, const QString& secret);

// A failed request whose address is wrong: no engine's address answers "not found", and one
// that is not http(s) or malformed cannot be asked at all. Misconfigured, but not given up at
// once (see EngineOutcome::givesUpList); nullopt for any other failure.
std::optional<EngineOutcome> wrongAddress(const HttpResult& result);

} // namespace EngineAnswer
