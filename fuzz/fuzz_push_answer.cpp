#include "core/QuilloryError.h"
#include "push/engines/EngineAnswer.h"
#include "push/engines/PushAnswer.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// The search engine's answers to a push, of every interface type; the first byte picks it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const char* const types[] = {"", "mip", "amp", "batch", "update", "del"};
    const QString type = QString::fromLatin1(types[data[0] % 6]);
    const QByteArray body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QString answer = QString::fromUtf8(body);
    (void)PushAnswer::isAccepted(answer);
    (void)PushAnswer::refusedUrls(answer);
    (void)PushAnswer::textRuleFields(answer);
    (void)PushAnswer::isOverQuota(400, body);
    (void)EngineAnswer::message(body);
    try {
        (void)PushAnswer::read(answer, type);
    } catch (const QuilloryError&) {
        // an answer the rule cannot read: the step reports it
    }
    return 0;
}
