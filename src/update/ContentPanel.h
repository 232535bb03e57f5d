#pragma once

#include <QStringList>

class QImage;

// Where the start-up chain shows what the server publishes: the usage picture (Image1) and
// the change log (Memo2).
class ContentPanel
{
public:
    virtual ~ContentPanel() = default;
    // Drawn at its own size from the top-left corner; what does not fit is cut off.
    virtual void showPicture(const QImage& picture) = 0;
    virtual void showChangeLog(const QStringList& lines) = 0;
};
