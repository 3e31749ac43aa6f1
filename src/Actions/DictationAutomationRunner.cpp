#include "Actions/DictationAutomationRunner.h"

#include "Actions/HeadlessActionRun.h"

namespace DictationAutomationRunner {

using DictationAutomation::Step;

QCoro::Task<Outcome> run(QString text, QList<Step> steps, QList<TextAction> actions, Effects effects) {
    if (steps.isEmpty()) co_return Outcome::finished(text, false, false);
    const auto cancelled = [&effects] { return effects.isCancelled && effects.isCancelled(); };
    if (cancelled()) co_return Outcome::cancelled();

    QString current = text;
    QString source = QStringLiteral("Dictation");
    bool pasted = false;
    for (int i = 0; i < steps.size(); ++i) {
        const Step step = steps[i];
        if (effects.onStepBegin) effects.onStepBegin(i, step);
        switch (step.kind) {
        case Step::Kind::copy: {
            auto copying = effects.copy(Delivery{current, source});
            const bool copied = co_await copying;
            if (!copied) co_return Outcome::failed(i, QStringLiteral("Couldn’t write to the clipboard — it may have changed mid-run"));
            break;
        }
        case Step::Kind::paste: {
            auto pasting = effects.paste(Delivery{current, source});
            const std::optional<QString> problem = co_await pasting;
            if (problem) co_return Outcome::failed(i, *problem);
            pasted = true;
            break;
        }
        case Step::Kind::action: {
            const std::optional<TextAction> action = HeadlessActionRun::resolve(step.actionID, actions);
            if (!action)
                co_return Outcome::failed(i, QStringLiteral("A step’s action no longer exists — check Settings → Dictation"));
            if (const auto blocker = HeadlessActionRun::autoRunBlocker(*action))
                co_return Outcome::failed(i, DictationAutomation::blockedMessage(*action, *blocker));
            auto transforming = effects.transform(*action, current);
            const std::optional<QString> result = co_await transforming;
            if (!result) co_return Outcome::failed(i, action->title + QStringLiteral(" couldn’t produce a result"));
            current = *result;
            source = action->title;
            pasted = false;
            break;
        }
        }
        // A cancel seen after a step wins, even over finishing.
        if (cancelled()) co_return Outcome::cancelled();
        if (i == steps.size() - 1) co_return Outcome::finished(current, step.kind != Step::Kind::action, pasted);
        if (cancelled()) co_return Outcome::cancelled();
    }
    co_return Outcome::cancelled();
}

}  // namespace DictationAutomationRunner
