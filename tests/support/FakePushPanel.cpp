/*
 * Fills the in-memory push panel with starting counter texts and keeps the selector text in step
 * with the selected interface item.
 */
#include "support/FakePushPanel.h"

FakePushPanel::FakePushPanel()
{
    boxes[CounterBox::Zong] = QStringLiteral("0");
    boxes[CounterBox::Jin] = QStringLiteral("0");
    boxes[CounterBox::Cheng] = QStringLiteral("0");
    boxes[CounterBox::Jian] = QStringLiteral("5");
}

void FakePushPanel::clearInterfaceItems()
{
    items.clear();
    selected = -1;
}

void FakePushPanel::selectInterfaceItem(int index)
{
    selected = index;
    // An index outside items gives an empty selector text, since QList::value returns a
    // default-constructed value for it.
    selectorText = items.value(index);
}
