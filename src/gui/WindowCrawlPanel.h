/*
 * Adapts three collector-tab widgets to CrawlPanel; it keeps plain pointers and deletes none, so
 * each widget must outlive the panel.
 */
#pragma once

#include "collector/CrawlPanel.h"

class QCheckBox;
class QLabel;
class QLineEdit;

// The collector tab's controls as the crawl sees them.
class WindowCrawlPanel : public CrawlPanel
{
public:
    WindowCrawlPanel(QLineEdit* Edit1, QCheckBox* CheckBox1, QLabel* Label9)
        : m_address(Edit1), m_stop(CheckBox1), m_status(Label9)
    {
    }

    QString addressText() const override;
    bool isStopChecked() const override;
    void setStatusText(const QString& text) override;

private:
    QLineEdit* m_address;
    QCheckBox* m_stop;
    QLabel* m_status;
};
