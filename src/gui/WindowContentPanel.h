#pragma once

#include "update/ContentPanel.h"

class QLabel;
class QPlainTextEdit;
class QWidget;

// The usage tab's picture and the change log tab's text.
class WindowContentPanel : public ContentPanel
{
public:
    // help: what the usage tab shows until a picture arrives, hidden then (may be null).
    WindowContentPanel(QLabel* Image1, QPlainTextEdit* Memo2, QWidget* help = nullptr)
        : m_picture(Image1), m_changeLog(Memo2), m_help(help)
    {
    }

    void showPicture(const QImage& picture) override;
    void showChangeLog(const QStringList& lines) override;

private:
    QLabel* m_picture;
    QPlainTextEdit* m_changeLog;
    QWidget* m_help;
};
