#pragma once

#include <QStringList>

// `quillory-push status` and `quillory-push history URL`: what was pushed, read from the data
// folder without changing it and without the network.
namespace StatusCommand {

// Whether the arguments ask for one of these rather than a push.
bool isStatusCommand(const QStringList& arguments);

// Prints the answer (text or JSON on stdout, errors on stderr); the exit status.
int run(const QStringList& arguments);

} // namespace StatusCommand
