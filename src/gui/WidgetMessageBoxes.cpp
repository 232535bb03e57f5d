#include "gui/WidgetMessageBoxes.h"

#include <QLoggingCategory>
#include <QMessageBox>

Q_LOGGING_CATEGORY(lcBoxes, "quillory.boxes", QtWarningMsg)

namespace {

QMessageBox::Icon toIcon(MessageIcon icon)
{
    return icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon;
}

} // namespace

// Modal, but shown without a loop of its own: the caller goes on at once, and no
// timer, answer or click runs nested inside it (a push step half done, a list of another line
// loaded underneath). The box deletes itself when closed.
void WidgetMessageBoxes::showMessage(const MessageBoxRequest& request)
{
    auto* box = new QMessageBox(toIcon(request.icon), request.caption, request.text,
                                QMessageBox::Ok, m_parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // As modal as a box with a loop of its own: window managers keep it above the window.
    box->setWindowModality(Qt::ApplicationModal);
    qCInfo(lcBoxes) << "message box shown:" << request.caption;
    box->show();
}
