#pragma once

#include <QString>

// What the crawl needs of the collector tab: the address box, the stop box and the status label.
class CrawlPanel
{
public:
    virtual ~CrawlPanel() = default;

    virtual QString addressText() const = 0;             // Edit1
    virtual bool isStopChecked() const = 0;              // CheckBox1
    virtual void setStatusText(const QString& text) = 0; // Label9
};
