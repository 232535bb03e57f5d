/*
 * Reads the address and the stop box, and writes status text, through the three widgets handed to
 * the constructor.
 */
#include "gui/WindowCrawlPanel.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

QString WindowCrawlPanel::addressText() const
{
    return m_address->text();
}

bool WindowCrawlPanel::isStopChecked() const
{
    return m_stop->isChecked();
}

void WindowCrawlPanel::setStatusText(const QString& text)
{
    m_status->setText(text);
    m_status->adjustSize(); // the label's size follows its text
}
