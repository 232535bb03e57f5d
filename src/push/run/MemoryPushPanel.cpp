#include "push/run/MemoryPushPanel.h"

MemoryPushPanel::MemoryPushPanel()
{
    boxes[CounterBox::Zong] = QStringLiteral("0");
    boxes[CounterBox::Jin] = QStringLiteral("0");
    boxes[CounterBox::Cheng] = QStringLiteral("0");
    boxes[CounterBox::Jian] = QStringLiteral("5");
}

void MemoryPushPanel::clearInterfaceItems()
{
    items.clear();
    selected = -1;
}

void MemoryPushPanel::selectInterfaceItem(int index)
{
    selected = index;
    selectorText = items.value(index);
}
