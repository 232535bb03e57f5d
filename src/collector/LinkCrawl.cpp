#include "collector/LinkCrawl.h"

LinkCrawl::LinkCrawl(QObject* parent) : QObject(parent), m_zhua(StepPauseMs, this)
{
    m_zhua.setObjectName(QStringLiteral("zhua"));
}
