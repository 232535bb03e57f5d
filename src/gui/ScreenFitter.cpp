/*
 * Sizes and places a window on its screen with WindowFit::place, allowing first for an assumed
 * frame and later for the real one. fitFirst must be called once; until then the event filter
 * ignores every event. After the first Show it listens for screen changes and refits the size
 * there without recentring. On moves, paints and activations it refits and recentres only when the
 * framed window sticks out of the available area.
 */
#include "gui/ScreenFitter.h"

#include "gui/WindowFit.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

ScreenFitter::ScreenFitter(QWidget* window, QSize design, Resize resize)
    : QObject(window), m_window(window), m_design(design), m_resize(std::move(resize))
{
    window->installEventFilter(this);
}

void ScreenFitter::fitFirst()
{
    if (m_fitted)
        return;
    m_fitted = true;
    fit(assumedFrame(), true);
}

bool ScreenFitter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window || !m_fitted)
        return false;
    switch (event->type()) {
    case QEvent::Show:
        // m_watchingScreen keeps the screenChanged connection from being made again on each later
        // Show.
        if (!m_watchingScreen && m_window->windowHandle()) {
            m_watchingScreen = true;
            connect(m_window->windowHandle(), &QWindow::screenChanged, this,
                    [this] { fit(m_window->windowHandle()->frameMargins(), false); });
        }
        break;
    // The window manager's frame is known once it has taken the window: by the time the
    // window is first painted or activated, and it may not move it.
    case QEvent::Move:
    case QEvent::Paint:
    case QEvent::WindowActivate:
        fitIfTheFrameIsOut();
        break;
    default:
        break;
    }
    return false;
}

void ScreenFitter::fitIfTheFrameIsOut()
{
    const QWindow* handle = m_window->windowHandle();
    const QScreen* screen = m_window->screen();
    if (!handle || !screen || !m_window->isVisible())
        return;
    const QMargins frame = handle->frameMargins();
    const QRect framed = m_window->geometry().marginsAdded(frame);
    // A window whose frame fits is left wherever the user or the window manager has put it.
    if (!screen->availableGeometry().contains(framed))
        fit(frame, true);
}

void ScreenFitter::fit(const QMargins& frame, bool centre)
{
    const QScreen* screen = m_window->screen();
    if (!screen)
        return;
    // placed is the rectangle for the client area, and its top-left is turned into the frame's
    // corner below.
    const QRect placed = WindowFit::place(m_design, screen->availableGeometry(), frame);
    // m_resize runs only when the size actually changes, so repeated paints and activations do not
    // lay the window out again.
    if (placed.size() != m_window->size())
        m_resize(placed.size());
    // move() places the frame's corner.
    if (centre)
        m_window->move(placed.topLeft() - QPoint(frame.left(), frame.top()));
}
