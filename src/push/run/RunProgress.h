#pragma once

#include <QtGlobal>

// Where a run is in the loaded list. The run owns these numbers; the push tab's boxes show them.
struct RunProgress
{
    qint64 zong = 0;  // URLs (lines) in the loaded list
    qint64 jin = 0;   // the line the next batch starts at
    qint64 cheng = 0; // URLs the engine accepted so far
};
