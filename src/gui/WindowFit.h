#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

// Where a window of a fixed design size opens on a screen.
namespace WindowFit {

// The window's own rectangle (without the frame the window manager adds) on a screen whose
// available geometry is `available`: the design size where the framed window fits, else as much
// of it as fits in each direction; the frame centred in the available area. All in the toolkit's
// device-independent pixels, so that each screen's scaling is the toolkit's.
QRect place(QSize design, const QRect& available, const QMargins& frame);

} // namespace WindowFit
