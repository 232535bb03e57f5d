#pragma once

#include <QStringList>

// What a navigation left in the browser.
struct CrawlDocument
{
    enum class Kind
    {
        None,         // nothing has ever been loaded
        WithoutLinks, // this navigation brought no HTML page (a download, an image, a failure)
        Html,         // an HTML page; links holds its links
    };

    Kind kind = Kind::None;
    QStringList links; // the resolved absolute address of every link element, in document order
};
