#pragma once

#include "core/MessageBoxes.h"

#include <functional>

// The one place where an error that no handler caught ends up: the handler is abandoned and
// the error's text is shown in the standard error box; the program goes on.
class HandlerGuard
{
public:
    explicit HandlerGuard(MessageBoxes& boxes);

    void run(const std::function<void()>& handler) const noexcept;

    // A callable that runs handler under this guard, for connecting to signals.
    template <typename Handler> auto wrap(Handler handler) const
    {
        return [this, handler]() { run(handler); };
    }

    // The error text as the box shows it: a full stop is added when the last character's
    // code lies above that of the full stop.
    static QString boxText(const QString& errorText);

private:
    void showError(const QString& errorText) const noexcept;

    MessageBoxes& m_boxes;
};
