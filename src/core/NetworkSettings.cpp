#include "core/NetworkSettings.h"

#include "core/ProgramSettings.h"

// A blank, unparsable or out-of-range timeout keeps the default; "90" gives 90000 ms, and the
// 86400 cap keeps the product within int.
NetworkSettings NetworkSettings::fromProgramSettings(const ProgramSettings& settings)
{
    NetworkSettings network;
    network.proxy = settings.value("proxy").trimmed().toUtf8();
    bool ok = false;
    const int seconds = settings.value("request_timeout").trimmed().toInt(&ok);
    if (ok && seconds > 0 && seconds <= 86400)
        network.requestTimeoutMs = seconds * 1000;
    return network;
}
