#pragma once

#include <QString>

#include <optional>

// The boxes of the push tab: three show the run's counters, one holds the interval.
enum class CounterBox
{
    Zong,  // URLs in the loaded list
    Jin,   // index of the next URL to send
    Cheng, // URLs accepted so far
    Jian,  // seconds between batches
};

// What the push logic needs of the push tab. The window implements it over its controls;
// tests use a plain in-memory one.
class PushPanel
{
public:
    virtual ~PushPanel() = default;

    virtual QString boxText(CounterBox box) const = 0;
    virtual void setBoxText(CounterBox box, const QString& text) = 0;
    // The box's text when the operator typed into it since the run last set it, once.
    virtual std::optional<QString> takeTypedText(CounterBox box) = 0;
    virtual bool isStopChecked() const = 0;       // tingzhi
    virtual bool isUnattendedChecked() const = 0; // guaji

    // The interface selector jiekou. Items carry the full push URL; what they show is up to
    // the panel (the window masks the token).
    virtual void clearInterfaceItems() = 0;
    virtual void addInterfaceItem(const QString& pushUrl) = 0;
    virtual int interfaceItemCount() const = 0;
    virtual QString interfaceItemUrl(int index) const = 0;
    virtual int selectedInterfaceItem() const = 0;
    // Selects an item and shows its text, without any change notification; -1 selects
    // nothing and empties the text.
    virtual void selectInterfaceItem(int index) = 0;

    // While a step waits for its answer the counters and the selector take no input.
    virtual void setStepRunning(bool running) = 0;
};
