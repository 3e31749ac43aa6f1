#pragma once

#include "Actions/HeadlessActionRun.h"
#include "Actions/TextAction.h"
#include "Dictation/DictationSteps.h"

#include <QList>
#include <QString>

#include <optional>

// The post-dictation steps beside the actions they run: their labels, symbols and what keeps one
// from running. The stored list itself is in Dictation/DictationSteps.h.
namespace DictationAutomation {

// The step labels joined by " → ", for logs and the popup.
QString sequenceDescription(const QList<Step>& steps, const QList<TextAction>& actions);
// "<title> <reason> — it can’t run as a dictation step".
QString blockedMessage(const TextAction& action, const HeadlessActionRun::AutoRunBlocker& blocker);
// One step's label: "Copy to Clipboard", "Paste into Active App", or the action's title
// ("Missing action" when it no longer resolves).
QString stepLabel(const Step& step, const QList<TextAction>& actions);
// Why the step cannot run as a dictation step; nothing when it can.
std::optional<QString> problem(const Step& step, const QList<TextAction>& actions);
// The symbol shown beside a step; a warning triangle for one that cannot run.
QString symbol(const Step& step, const QList<TextAction>& actions);

}  // namespace DictationAutomation
