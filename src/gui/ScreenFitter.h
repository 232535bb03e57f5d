#pragma once

#include <QMargins>
#include <QObject>
#include <QSize>

#include <functional>

class QWidget;

// Opens a window of a fixed design size on the screen it is shown on: at the design size where
// that fits the screen's available geometry with the window manager's frame, else at the size
// available (WindowFit), centred. The frame is not known before the window manager has taken
// the window, so the first fit allows for a common one; once the frame is known the window is
// fitted again only when its frame does not fit, and again when it goes to another screen.
class ScreenFitter : public QObject
{
    Q_OBJECT
public:
    using Resize = std::function<void(QSize)>;

    // The frame allowed for before the real one is known: a title bar and thin borders.
    static QMargins assumedFrame() { return {4, 28, 4, 4}; }

    // resize: gives the window a new fixed size and lays it out.
    ScreenFitter(QWidget* window, QSize design, Resize resize);

    // The first fit, on the screen the window is on: before its native window exists, so that
    // the size limits go with it.
    void fitFirst();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit(const QMargins& frame, bool centre);
    void fitIfTheFrameIsOut();

    QWidget* m_window;
    QSize m_design;
    Resize m_resize;
    bool m_fitted = false;
    bool m_watchingScreen = false;
};
