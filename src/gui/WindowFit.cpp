#include "gui/WindowFit.h"

#include <algorithm>

QRect WindowFit::place(QSize design, const QRect& available, const QMargins& frame)
{
    const QSize room(available.width() - frame.left() - frame.right(),
                     available.height() - frame.top() - frame.bottom());
    const QSize size = design.boundedTo(room).expandedTo(QSize(1, 1));
    const QSize framed = size.grownBy(frame);
    // A frame larger than the screen keeps its top left corner (the title bar) on it.
    const int left = available.x() + std::max(0, (available.width() - framed.width()) / 2);
    const int top = available.y() + std::max(0, (available.height() - framed.height()) / 2);
    return {QPoint(left + frame.left(), top + frame.top()), size};
}
