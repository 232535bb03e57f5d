/*
 * Holds the push tab's boxes and selector as plain fields; m_set mirrors what the run last wrote,
 * so a direct change to boxes reads as operator input.
 */
#include "push/run/MemoryPushPanel.h"

MemoryPushPanel::MemoryPushPanel()
{
    boxes[CounterBox::Zong] = QStringLiteral("0");
    boxes[CounterBox::Jin] = QStringLiteral("0");
    boxes[CounterBox::Cheng] = QStringLiteral("0");
    boxes[CounterBox::Jian] = QStringLiteral("5");
    m_set = boxes;
}

void MemoryPushPanel::setBoxText(CounterBox box, const QString& text)
{
    boxes[box] = text;
    m_set[box] = text;
}

std::optional<QString> MemoryPushPanel::takeTypedText(CounterBox box)
{
    const QString text = boxes.value(box);
    if (text == m_set.value(box))
        return std::nullopt;
    // The text becomes the baseline, so each edit is reported only once.
    m_set[box] = text;
    return text;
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
