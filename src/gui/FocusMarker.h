#pragma once

#include <QPointer>
#include <QWidget>

// A frame drawn around whichever control of one window has the keyboard focus, in the
// palette's highlight colour, whatever the style or a style sheet draws for focus (or does not).
// It lies over the control's edge, lets the mouse through, and follows the control as it moves
// or changes size. Controls that mark their own focus (the tab bar) are left to themselves.
class FocusMarker : public QWidget
{
    Q_OBJECT
public:
    explicit FocusMarker(QWidget* window);

    // The control framed now; null when none is.
    QWidget* marked() const { return m_marked.data(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusMovedTo(QWidget* widget);
    void follow();

    QWidget* m_window;
    QPointer<QWidget> m_marked;
};
