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

void WidgetMessageBoxes::showMessage(const MessageBoxRequest& request)
{
    QMessageBox box(toIcon(request.icon), request.caption, request.text, QMessageBox::Ok, m_parent);
    qCInfo(lcBoxes) << "message box shown:" << request.caption;
    box.exec();
}
