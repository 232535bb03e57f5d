#pragma once

#include "core/MessageBoxes.h"

#include <QList>

#include <functional>

// Message boxes that nobody has to close: each is recorded and answered at once.
class RecordingMessageBoxes : public MessageBoxes
{
public:
    void showMessage(const MessageBoxRequest& request) override
    {
        shown.append(request);
        if (whileOpen)
            whileOpen(request);
    }

    QStringList texts() const
    {
        QStringList result;
        for (const MessageBoxRequest& request : shown)
            result.append(request.text);
        return result;
    }

    QList<MessageBoxRequest> shown;
    // Runs while a box is "open", as the operator's actions would during a real modal box.
    std::function<void(const MessageBoxRequest&)> whileOpen;
};
