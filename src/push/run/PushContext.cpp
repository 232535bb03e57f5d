/*
 * Keeps one engine per push URL for the whole run, and copies the run's three counters between
 * RunProgress and the panel's boxes in both directions.
 */
#include "push/run/PushContext.h"

#include "core/IntegerText.h"
#include "push/engines/PushEngines.h"
#include "push/run/PushPanel.h"

namespace {

// More lines than any interface file holds: the engines of lines gone from it are let go.
constexpr qsizetype MaxKeptEngines = 4096;

} // namespace

std::shared_ptr<PushEngine> PushContext::sharedEngineFor(const QString& pushUrl)
{
    // Indexing inserts an empty entry for a new URL, so the size checked below already counts it.
    // With 4096 kept, a new URL makes 4097 and all of them are cleared.
    std::shared_ptr<PushEngine>& engine = engines[pushUrl];
    if (!engine) {
        if (engines.size() > MaxKeptEngines) {
            engines.clear();
            // clear() leaves the reference engine dangling, so the new engine is stored through a
            // fresh lookup.
            return engines[pushUrl] = PushEngines::forPushUrl(pushUrl, appDir);
        }
        engine = PushEngines::forPushUrl(pushUrl, appDir);
    }
    return engine;
}

void PushContext::showProgress()
{
    panel.setBoxText(CounterBox::Zong, QString::number(progress.zong));
    panel.setBoxText(CounterBox::Jin, QString::number(progress.jin));
    panel.setBoxText(CounterBox::Cheng, QString::number(progress.cheng));
}

void PushContext::adoptTypedProgress()
{
    // Each typed text is taken once. If a later box's text fails to convert, the counters before
    // it have already changed.
    if (const auto text = panel.takeTypedText(CounterBox::Zong))
        progress.zong = IntegerText::toInt(*text);
    if (const auto text = panel.takeTypedText(CounterBox::Jin))
        progress.jin = IntegerText::toInt(*text);
    if (const auto text = panel.takeTypedText(CounterBox::Cheng))
        progress.cheng = IntegerText::toInt(*text);
}
