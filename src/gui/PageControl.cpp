/*
 * Replaces the tab widget's bar with one that paints every tab itself, so the tabs look the same
 * under any style or style sheet. Each tab gets a background and a caption; the current tab also
 * gets an underline, and a frame while the bar has the focus.
 */
#include "gui/PageControl.h"

#include <QPainter>
#include <QTabBar>

namespace {

class FlatTabBar : public QTabBar
{
public:
    using QTabBar::QTabBar;

protected:
    QSize tabSizeHint(int index) const override
    {
        const QSize hint = QTabBar::tabSizeHint(index);
        // At least 20 pixels high whatever the style suggests; the width stays as the style gives
        // it.
        return {hint.width(), std::max(hint.height(), 20)};
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The style paints none of the tabs: every tab, background and caption included, comes
        // from PageControl1DrawTab.
        painter.setFont(font());
        for (int i = 0; i < count(); ++i)
            PageControl1DrawTab(painter, i, tabRect(i));
    }

private:
    void PageControl1DrawTab(QPainter& painter, int index, const QRect& rect) const
    {
        const bool active = index == currentIndex();
        painter.fillRect(rect, palette().color(active ? QPalette::Base : QPalette::Button));
        painter.setPen(Qt::black);
        painter.drawText(rect.translated(0, 3), Qt::AlignHCenter | Qt::AlignTop, tabText(index));
        if (!active)
            return;
        const QColor mark = palette().color(QPalette::Active, QPalette::Highlight);
        // The underline fills the two lowest pixel rows of the tab.
        painter.fillRect(rect.left(), rect.bottom() - 1, rect.width(), 2, mark);
        // With the keyboard focus the whole tab is framed, as every other control is.
        if (hasFocus()) {
            painter.setPen(QPen(mark, 2));
            painter.setBrush(Qt::NoBrush);
            // Inset by 1, so the 2-pixel pen stays inside the tab's rectangle.
            painter.drawRect(QRectF(rect).adjusted(1, 1, -1, -1));
        }
    }
};

} // namespace

PageControl::PageControl(QWidget* parent) : QTabWidget(parent)
{
    setTabBar(new FlatTabBar(this));
}
