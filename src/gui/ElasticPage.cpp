#include "gui/ElasticPage.h"

#include <algorithm>

namespace {
// The room the design leaves right of and below the furthest control.
constexpr int Margin = 2;
} // namespace

ElasticPage::ElasticPage(QWidget* parent) : QWidget(parent) {}

void ElasticPage::stretch(QWidget* widget, int leastHeight)
{
    m_parts.append({widget, widget->geometry(), leastHeight});
}

void ElasticPage::keepToBottom(QWidget* widget)
{
    m_parts.append({widget, widget->geometry(), -1});
}

void ElasticPage::giveUpHeight(int lowerBy)
{
    // All stretching views give up the same height, so that rows below them stay together.
    int given = std::max(0, lowerBy);
    for (const Part& part : std::as_const(m_parts)) {
        if (part.leastHeight >= 0)
            given = std::min(given, std::max(0, part.design.height() - part.leastHeight));
    }
    for (const Part& part : std::as_const(m_parts)) {
        if (part.leastHeight >= 0)
            part.widget->setGeometry(part.design.adjusted(0, 0, 0, -given));
        else
            part.widget->setGeometry(part.design.translated(0, -given));
    }
    QRect held;
    const auto children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (const QWidget* child : children)
        held |= child->geometry();
    setMinimumSize(held.right() + 1 + Margin, held.bottom() + 1 + Margin);
}
