#include "gui/WidgetMessageBoxes.h"

#include <QMessageBox>

namespace {

QMessageBox::Icon toIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

void WidgetMessageBoxes::showMessage(const MessageBoxRequest& request)
{
    QMessageBox box(toIcon(request.icon), request.caption, request.text, QMessageBox::Ok, m_parent);
    box.exec();
}
