/*
 * Turns a push address into the log messages that name its kind of interface. IndexNow addresses
 * are recognized first; any other address is matched against marker substrings, and every marker
 * found adds its message, so several messages or none may come back.
 */
#include "push/engines/InterfaceKind.h"

#include "core/SplitDelimited.h"
#include "push/engines/IndexNowEndpoint.h"

#include <array>
#include <utility>

namespace {

using KindRow = std::pair<const char16_t*, const char16_t*>;

// URLs with four pieces at "=" (site, token and type): the typed interfaces.
constexpr std::array<KindRow, 3> typedKinds{{
    {u"&type=mip", u" 系统检测到当前接口为MIP接口!"},
    {u"&type=amp", u" 系统检测到当前接口为AMP接口!"},
    {u"&type=batch", u" 系统检测到当前接口为狗熊号接口!"},
}};

constexpr std::array<KindRow, 3> plainKinds{{
    {u"urls?", u" 系统检测到当前接口为默认推送接口!"},
    {u"update?", u" 系统检测到当前接口为默认更新接口!"},
    {u"del?", u" 系统检测到当前接口为默认删除接口!"},
}};

} // namespace

QStringList interfaceKindMessages(const QString& pushUrl)
{
    if (IndexNowEndpoint::isEndpoint(pushUrl))
        return {QStringLiteral(" 系统检测到当前接口为IndexNow接口!")};
    // Three "=" signs, as in site, token and type parameters, give four pieces and select the
    // typed markers.
    const bool typed = SplitDelimited(pushUrl, u'=').size() == 4;
    QStringList messages;
    for (const auto& [marker, message] : typed ? typedKinds : plainKinds) {
        if (pushUrl.contains(QStringView(marker), Qt::CaseSensitive))
            messages.append(QString::fromUtf16(message));
    }
    return messages;
}
