#pragma once

#include <QList>
#include <QRect>
#include <QWidget>

// A tab's panel, its controls placed at fixed positions. On a window lower than its design, the
// views that stretch (a log, a browser) give up the room, down to their least height, and what
// stands below them moves up with the bottom; every other control keeps its place. The panel is
// never smaller than what it holds: the scroll area around it shows the rest.
class ElasticPage : public QWidget
{
    Q_OBJECT
public:
    explicit ElasticPage(QWidget* parent = nullptr);

    // Grows and shrinks with the window's height, never lower than leastHeight.
    void stretch(QWidget* widget, int leastHeight);
    // Keeps its distance to the bottom of the stretching views.
    void keepToBottom(QWidget* widget);

    // lowerBy: how much lower than its design the window is (0 at the design size).
    void giveUpHeight(int lowerBy);

private:
    struct Part
    {
        QWidget* widget;
        QRect design;
        int leastHeight; // -1: moves with the bottom instead
    };
    QList<Part> m_parts;
};
