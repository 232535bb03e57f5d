/*
 * Runs a handler and turns any exception it throws into an error box titled with the application
 * title, so nothing leaves run().
 */
#include "core/HandlerGuard.h"

#include "core/AppInfo.h"
#include "core/QuilloryError.h"

#include <exception>

HandlerGuard::HandlerGuard(MessageBoxes& boxes) : m_boxes(boxes) {}

void HandlerGuard::run(const std::function<void()>& handler) const noexcept
{
    try {
        handler();
    } catch (const QuilloryError& error) {
        showError(error.message());
    } catch (const std::exception& error) {
        showError(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        showError(QStringLiteral("Unknown error"));
    }
}

QString HandlerGuard::boxText(const QString& errorText)
{
    // A period is added unless the text is empty or ends in a character at or below '.'. "Disk
    // full" becomes "Disk full.", while "Done." and "Wait!" stay as they are.
    if (!errorText.isEmpty() && errorText.back().unicode() > u'.')
        return errorText + u'.';
    return errorText;
}

void HandlerGuard::showError(const QString& errorText) const noexcept
{
    try {
        m_boxes.showMessage({boxText(errorText), AppInfo::title(), MessageIcon::Error});
    } catch (...) {
        // An error raised while showing an error has nowhere left to go.
    }
}
