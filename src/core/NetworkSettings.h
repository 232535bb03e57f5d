#pragma once

#include <QByteArray>

class ProgramSettings;

// How this copy reaches the network, from "quillory.ini" (section "settings"):
//   proxy            a proxy for every request, "host:port" or a URL such as
//                    "http://proxy.example.com:3128"; none: the environment's http_proxy,
//                    https_proxy and no_proxy
//   request_timeout  seconds a push or a start-up request may take in all (default 60)
struct NetworkSettings
{
    static constexpr int DefaultRequestTimeoutMs = 60000;

    QByteArray proxy;
    int requestTimeoutMs = DefaultRequestTimeoutMs;

    static NetworkSettings fromProgramSettings(const ProgramSettings& settings);
};
