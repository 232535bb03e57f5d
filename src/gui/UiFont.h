#pragma once

#include <QFont>

// The window's font: SimSun ("宋体") at 12 pixels, falling back to an installed CJK font so
// that Chinese never shows as boxes.
QFont windowFont();
