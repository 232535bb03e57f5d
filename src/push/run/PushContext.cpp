#include "push/run/PushContext.h"

#include "core/IntegerText.h"
#include "push/run/PushPanel.h"

void PushContext::showProgress()
{
    panel.setBoxText(CounterBox::Zong, QString::number(progress.zong));
    panel.setBoxText(CounterBox::Jin, QString::number(progress.jin));
    panel.setBoxText(CounterBox::Cheng, QString::number(progress.cheng));
}

void PushContext::adoptTypedProgress()
{
    if (const auto text = panel.takeTypedText(CounterBox::Zong))
        progress.zong = IntegerText::toInt(*text);
    if (const auto text = panel.takeTypedText(CounterBox::Jin))
        progress.jin = IntegerText::toInt(*text);
    if (const auto text = panel.takeTypedText(CounterBox::Cheng))
        progress.cheng = IntegerText::toInt(*text);
}
