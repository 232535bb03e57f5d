#include "gui/WidgetMessageBoxes.h"

#include <QMessageBox>

namespace {

QMessageBox::Icon toIcon(MessageIcon icon)
{
    return icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon;
}

} // namespace

void WidgetMessageBoxes::showMessage(const MessageBoxRequest& request)
{
    QMessageBox box(toIcon(request.icon), request.caption, request.text, QMessageBox::Ok, m_parent);
    box.exec();
}
