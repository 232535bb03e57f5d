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
        return {hint.width(), std::max(hint.height(), 20)};
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setFont(font());
        for (int i = 0; i < count(); ++i)
            PageControl1DrawTab(painter, i, tabRect(i));
    }

private:
    void PageControl1DrawTab(QPainter& painter, int index, const QRect& rect) const
    {
        painter.fillRect(rect, palette().color(QPalette::Button));
        painter.setPen(Qt::black);
        painter.drawText(rect.translated(0, 3), Qt::AlignHCenter | Qt::AlignTop, tabText(index));
    }
};

} // namespace

PageControl::PageControl(QWidget* parent) : QTabWidget(parent)
{
    setTabBar(new FlatTabBar(this));
}
