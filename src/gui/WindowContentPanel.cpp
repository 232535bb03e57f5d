#include "gui/WindowContentPanel.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>

void WindowContentPanel::showPicture(const QImage& picture)
{
    m_picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_picture->setScaledContents(false);
    m_picture->setPixmap(QPixmap::fromImage(picture));
}

void WindowContentPanel::showChangeLog(const QStringList& lines)
{
    m_changeLog->setPlainText(lines.join(u'\n'));
}
