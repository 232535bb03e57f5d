/*
 * Passes a delivered picture and change-log lines on to the widgets the panel was built with.
 */
#include "gui/WindowContentPanel.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QWidget>

void WindowContentPanel::showPicture(const QImage& picture)
{
    m_picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_picture->setScaledContents(false);
    m_picture->setPixmap(QPixmap::fromImage(picture));
    // A null picture keeps the built-in help showing.
    if (m_help && !picture.isNull())
        m_help->hide();
}

void WindowContentPanel::showChangeLog(const QStringList& lines)
{
    m_changeLog->setPlainText(lines.join(u'\n'));
}
