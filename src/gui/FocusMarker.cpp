/*
 * Draws a highlight-coloured frame around the focused control of one window by becoming a sibling
 * of that control and sizing itself Width pixels beyond it on every side. The application's
 * focusChanged signal picks the control. An event filter on that control then keeps the frame on
 * it through moves, resizes, shows and hides. The filter is removed from the old control before a
 * new one is chosen, so that no more than one control is watched at a time.
 */
#include "gui/FocusMarker.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QTabBar>

namespace {
constexpr int Width = 2;
} // namespace

FocusMarker::FocusMarker(QWidget* window) : QWidget(window), m_window(window)
{
    setObjectName(QStringLiteral("focusMarker"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { focusMovedTo(now); });
}

void FocusMarker::focusMovedTo(QWidget* widget)
{
    // The old control stops being filtered first, so its later moves cannot pull the frame back to
    // it.
    if (m_marked)
        m_marked->removeEventFilter(this);
    m_marked = nullptr;
    if (!widget || widget->window() != m_window || qobject_cast<QTabBar*>(widget)) {
        hide();
        return;
    }
    // A focus proxy's owner is the control the operator sees (an editable combo box's edit).
    while (widget->parentWidget() && widget->parentWidget()->focusProxy() == widget)
        widget = widget->parentWidget();
    // A widget without a parent leaves no sibling position where the frame could be drawn.
    if (!widget->parentWidget()) {
        hide();
        return;
    }
    m_marked = widget;
    widget->installEventFilter(this);
    follow();
}

void FocusMarker::follow()
{
    if (!m_marked || !m_marked->isVisible()) {
        hide();
        return;
    }
    // As a sibling, the marker shares the control's coordinates, so the control's geometry can be
    // used unchanged.
    if (parentWidget() != m_marked->parentWidget())
        setParent(m_marked->parentWidget());
    setGeometry(m_marked->geometry().adjusted(-Width, -Width, Width, Width));
    // Raised above its siblings, including any created after it, so the frame is never hidden
    // under them.
    raise();
    show();
}

bool FocusMarker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_marked) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            follow();
            break;
        default:
            break;
        }
    }
    // Always returns false, so the control still receives and handles every event itself.
    return false;
}

void FocusMarker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QPen pen(palette().color(QPalette::Active, QPalette::Highlight), Width);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Inset by half the pen width, so the 2-pixel stroke lies wholly inside the marker and is not
    // clipped.
    painter.drawRect(QRectF(rect()).adjusted(Width / 2.0, Width / 2.0, -Width / 2.0, -Width / 2.0));
}
