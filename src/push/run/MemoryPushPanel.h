#pragma once

#include "push/run/PushPanel.h"

#include <QMap>
#include <QStringList>

// The push tab as plain values: for a push without a window, and for tests.
class MemoryPushPanel : public PushPanel
{
public:
    MemoryPushPanel();

    QString boxText(CounterBox box) const override { return boxes.value(box); }
    void setBoxText(CounterBox box, const QString& text) override;
    // A box whose text differs from what the run last set counts as typed by the operator.
    std::optional<QString> takeTypedText(CounterBox box) override;
    bool isStopChecked() const override { return stop; }
    bool isUnattendedChecked() const override { return unattended; }

    void clearInterfaceItems() override;
    void addInterfaceItem(const QString& pushUrl) override { items.append(pushUrl); }
    int interfaceItemCount() const override { return int(items.size()); }
    QString interfaceItemUrl(int index) const override { return items.value(index); }
    int selectedInterfaceItem() const override { return selected; }
    void selectInterfaceItem(int index) override;
    void setStepRunning(bool running) override { stepRunning = running; }

    QMap<CounterBox, QString> boxes;
    bool stop = false;
    bool unattended = false;
    QStringList items;
    int selected = -1;
    QString selectorText;
    bool stepRunning = false;

private:
    QMap<CounterBox, QString> m_set; // what the run last set
};
