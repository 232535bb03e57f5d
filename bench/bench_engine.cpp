// A local stand-in for the search engine, for timing whole pushes from another process: it
// answers every push with all of its URLs accepted. Prints its port, then serves until killed.
#include "support/PushEnginePeer.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    PushEnginePeer engine;
    engine.responder = [&engine](const RecordedRequest& request) {
        engine.requests.clear(); // keeps nothing: a million URLs pass through
        const auto count = int(request.bodyLines().size());
        return PeerAnswer::accepted(count, 1000000000);
    };
    if (!engine.listen())
        return 1;
    std::printf("%d\n", int(engine.port()));
    std::fflush(stdout);
    return application.exec();
}
