#pragma once

#include <QString>

enum class MessageIcon
{
    None,
    Error
};

struct MessageBoxRequest
{
    QString text;
    QString caption;
    MessageIcon icon = MessageIcon::None;
};

// Modal message boxes with an OK button. The window shows real ones; tests answer them.
class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;
    // Returns when the box has been closed.
    virtual void showMessage(const MessageBoxRequest& request) = 0;
};
