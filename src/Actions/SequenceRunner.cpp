#include "Actions/SequenceRunner.h"

#include "Actions/SequenceRun.h"

namespace SequenceRunner {

QCoro::Task<Outcome> run(QString text, QList<TextAction> steps, CopyEvent event, Effects effects) {
    if (const auto issue = SequenceRun::validationIssue(steps)) co_return Outcome::stopped(0, issue->message());
    QString current = text;
    for (int i = 0; i + 1 < steps.size(); ++i) {
        if (effects.isCancelled()) co_return Outcome::cancelled();
        CopyEvent stepEvent = event;
        stepEvent.text = current;
        stepEvent.isTooLong = false;
        // Rich text belongs to the copy, so only the first step can still see it.
        stepEvent.hasRichText = i == 0 && event.hasRichText;
        const TextAction& step = steps[i];
        if (!step.applies(stepEvent)) continue;
        effects.stepStarted(i, step);
        const std::optional<QString> result = co_await effects.runStep(step, current);
        if (!result)
            co_return Outcome::stopped(
                i, step.title + QStringLiteral(" couldn’t produce a result — the rest of the sequence was skipped"));
        if (effects.isCancelled()) co_return Outcome::cancelled();
        current = *result;
    }
    co_return Outcome::finished(current);
}

}  // namespace SequenceRunner
