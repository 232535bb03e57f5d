/*
 * Adapts the push tab's widgets to PushPanel. Each of the three editable counter boxes has a flag
 * that an operator edit sets and that setBoxText or takeTypedText clears, so typed text reaches
 * the run once. The selector shows masked push URLs with the full URL as item data. The selection
 * lives in m_selected, and the changes made here run with the combo box's signals blocked.
 */
#include "gui/WindowPushPanel.h"

#include "push/engines/PushEngines.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

#include <utility>

WindowPushPanel::WindowPushPanel(const Controls& controls) : m_controls(controls)
{
    // textEdited fires only on operator edits, not on setText, so setBoxText never raises a flag;
    // Jian gets no hook, so takeTypedText(Jian) always returns nothing.
    for (const CounterBox counter : {CounterBox::Zong, CounterBox::Jin, CounterBox::Cheng}) {
        QObject::connect(box(counter), &QLineEdit::textEdited, box(counter),
                         [this, counter] { m_typed[size_t(counter)] = true; });
    }
}

QLineEdit* WindowPushPanel::box(CounterBox box) const
{
    switch (box) {
    case CounterBox::Zong:
        return m_controls.zong;
    case CounterBox::Jin:
        return m_controls.jin;
    case CounterBox::Cheng:
        return m_controls.cheng;
    case CounterBox::Jian:
        break;
    }
    // Jian, and any value outside the enum, ends up at the jian box.
    return m_controls.jian;
}

QString WindowPushPanel::boxText(CounterBox which) const
{
    return box(which)->text();
}

void WindowPushPanel::setBoxText(CounterBox which, const QString& text)
{
    m_typed[size_t(which)] = false;
    box(which)->setText(text);
}

std::optional<QString> WindowPushPanel::takeTypedText(CounterBox which)
{
    if (!std::exchange(m_typed[size_t(which)], false))
        return std::nullopt;
    return box(which)->text();
}

bool WindowPushPanel::isStopChecked() const
{
    return m_controls.tingzhi->isChecked();
}

bool WindowPushPanel::isUnattendedChecked() const
{
    return m_controls.guaji->isChecked();
}

void WindowPushPanel::clearInterfaceItems()
{
    QComboBox* combo = m_controls.jiekou;
    const QSignalBlocker blocker(combo);
    // Clearing or adding items can replace the edit text, so it is saved and put back; blocked
    // signals keep the selection handlers quiet.
    const QString text = combo->currentText();
    combo->clear();
    combo->setEditText(text);
    m_selected = -1;
}

void WindowPushPanel::addInterfaceItem(const QString& pushUrl)
{
    QComboBox* combo = m_controls.jiekou;
    const QSignalBlocker blocker(combo);
    const QString text = combo->currentText();
    combo->addItem(PushEngines::maskedPushUrl(pushUrl), pushUrl);
    // The combo box makes its first item current by itself; until the operator chooses, none
    // is, so that the first key press down lands on the first interface.
    if (m_selected < 0)
        combo->setCurrentIndex(-1);
    combo->setEditText(text);
}

int WindowPushPanel::interfaceItemCount() const
{
    return m_controls.jiekou->count();
}

QString WindowPushPanel::interfaceItemUrl(int index) const
{
    return m_controls.jiekou->itemData(index).toString();
}

void WindowPushPanel::selectInterfaceItem(int index)
{
    QComboBox* combo = m_controls.jiekou;
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(index);
    // Index -1 shows an empty field.
    if (index < 0)
        combo->setEditText(QString());
    combo->lineEdit()->setCursorPosition(0); // show the URL from its start
    m_selected = index;
}

void WindowPushPanel::setStepRunning(bool running)
{
    // While a step runs, the counters are read-only and the selector is disabled, so neither can
    // change mid-step.
    for (QLineEdit* counter : {m_controls.zong, m_controls.jin, m_controls.cheng})
        counter->setReadOnly(running);
    m_controls.jiekou->setEnabled(!running);
}
