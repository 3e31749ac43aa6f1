#include "Actions/SequenceRun.h"

namespace SequenceRun {

QString Issue::message() const {
    switch (m_kind) {
    case Kind::needsLanguage: return m_title + QStringLiteral(" needs a language choice — it can’t run as a sequence step.");
    case Kind::imageAction: return m_title + QStringLiteral(" runs on images — it can’t run as a sequence step.");
    case Kind::deliversNotLast:
        return m_title + QStringLiteral(" delivers its result somewhere, so it can only be the last step.");
    case Kind::smartNotLast: return m_title + QStringLiteral(" is a smart action, so it can only be the last step.");
    case Kind::noSteps: return QStringLiteral("No steps yet — add at least one action.");
    }
    return QString();
}

std::optional<Issue> validationIssue(const QList<TextAction>& steps) {
    if (steps.isEmpty()) return Issue(Issue::Kind::noSteps, QString());
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const TextAction& step = steps[i];
        const bool last = i == steps.size() - 1;
        if (step.languages) return Issue(Issue::Kind::needsLanguage, step.title);
        if (step.imageSource) return Issue(Issue::Kind::imageAction, step.title);
        if (!last && step.envelope) return Issue(Issue::Kind::smartNotLast, step.title);
        if (!last && step.destination) return Issue(Issue::Kind::deliversNotLast, step.title);
    }
    return std::nullopt;
}

std::optional<QList<TextAction>> resolveSteps(const ActionSequence& sequence, const QList<TextAction>& actions) {
    QList<TextAction> steps;
    for (const QString& id : sequence.stepIDs) {
        auto found = std::find_if(actions.begin(), actions.end(), [&](const TextAction& a) { return a.id == id; });
        if (found == actions.end()) return std::nullopt;
        steps.append(*found);
    }
    return steps;
}

bool applies(const QList<TextAction>& steps, const std::optional<CopyEvent>& event) {
    return std::any_of(steps.begin(), steps.end(), [&](const TextAction& step) { return step.applies(event); });
}

QString displayDescription(const QList<TextAction>& steps) {
    QStringList titles;
    for (const TextAction& step : steps) titles.append(step.title);
    return titles.join(QStringLiteral(" → "));
}

}  // namespace SequenceRun
