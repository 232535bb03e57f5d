#pragma once

#include <QTabWidget>

// The window's tab control. Every tab, active or not, is painted alike: the button-face colour
// with the caption in black, centred horizontally, 3 pixels below the tab's top.
class PageControl : public QTabWidget
{
    Q_OBJECT
public:
    explicit PageControl(QWidget* parent = nullptr);
};
