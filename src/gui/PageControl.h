#pragma once

#include <QTabWidget>

// The window's tab control. Every tab is painted in the button-face colour with the caption in
// black, centred horizontally, 3 pixels below the tab's top; the active tab in the base colour,
// underlined in the highlight colour, and framed in it while the tab bar has the focus.
class PageControl : public QTabWidget
{
    Q_OBJECT
public:
    explicit PageControl(QWidget* parent = nullptr);
};
