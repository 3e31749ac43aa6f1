#include "Actions/DictationAutomation.h"

#include "Actions/HeadlessActionRun.h"

namespace DictationAutomation {

QString stepLabel(const Step& step, const QList<TextAction>& actions) {
    switch (step.kind) {
    case Step::Kind::copy: return QStringLiteral("Copy to Clipboard");
    case Step::Kind::paste: return QStringLiteral("Paste into Active App");
    case Step::Kind::action:
        if (const auto action = HeadlessActionRun::resolve(step.actionID, actions)) return action->title;
        return QStringLiteral("Missing action");
    }
    return {};
}

QString sequenceDescription(const QList<Step>& steps, const QList<TextAction>& actions) {
    QStringList labels;
    for (const Step& s : steps) labels.append(stepLabel(s, actions));
    return labels.join(QStringLiteral(" → "));
}

QString blockedMessage(const TextAction& action, const HeadlessActionRun::AutoRunBlocker& blocker) {
    return action.title + QLatin1Char(' ') + blocker.reason() + QStringLiteral(" — it can’t run as a dictation step");
}

std::optional<QString> problem(const Step& step, const QList<TextAction>& actions) {
    if (step.kind != Step::Kind::action) return std::nullopt;
    const auto action = HeadlessActionRun::resolve(step.actionID, actions);
    if (!action) return QStringLiteral("This step’s action no longer exists — remove the step");
    if (const auto blocker = HeadlessActionRun::autoRunBlocker(*action)) return blockedMessage(*action, *blocker);
    return std::nullopt;
}

QString symbol(const Step& step, const QList<TextAction>& actions) {
    switch (step.kind) {
    case Step::Kind::copy: return QStringLiteral("doc.on.doc");
    case Step::Kind::paste: return QStringLiteral("text.insert");
    case Step::Kind::action: break;
    }
    const auto action = HeadlessActionRun::resolve(step.actionID, actions);
    if (action && !HeadlessActionRun::autoRunBlocker(*action)) return action->systemImage;
    return QStringLiteral("exclamationmark.triangle");
}

}  // namespace DictationAutomation
