#pragma once

#include "update/ContentPanel.h"

class QLabel;
class QPlainTextEdit;

// The usage tab's picture and the change log tab's text.
class WindowContentPanel : public ContentPanel
{
public:
    WindowContentPanel(QLabel* Image1, QPlainTextEdit* Memo2)
        : m_picture(Image1), m_changeLog(Memo2)
    {
    }

    void showPicture(const QImage& picture) override;
    void showChangeLog(const QStringList& lines) override;

private:
    QLabel* m_picture;
    QPlainTextEdit* m_changeLog;
};
