#pragma once

#include "Actions/TextAction.h"
#include "Actions/DictationAutomation.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// Carries a finished transcript through the enabled post-dictation steps, one after another.
// It does no input or output itself: the caller's effects copy, paste and transform.
namespace DictationAutomationRunner {

struct Delivery {
    QString text;
    // "Dictation" until an action step ran, then the title of the last action that ran.
    QString source;
    bool operator==(const Delivery&) const = default;
};

struct Effects {
    // True when the text went onto the clipboard.
    std::function<QCoro::Task<bool>(Delivery)> copy;
    // Nothing when pasted, else the user's message.
    std::function<QCoro::Task<std::optional<QString>>(Delivery)> paste;
    // The action's result, nothing when it gave none.
    std::function<QCoro::Task<std::optional<QString>>(TextAction, QString)> transform;
    std::function<bool()> isCancelled;
    std::function<void(int index, const DictationAutomation::Step&)> onStepBegin;
};

struct Outcome {
    enum class Kind { finished, failed, cancelled };
    Kind kind = Kind::cancelled;
    QString text;            // finished: the final text
    bool delivered = false;  // finished: the last step was a copy or paste that worked
    bool pasted = false;     // finished: this final text was pasted
    int step = 0;            // failed: zero-based index
    QString message;         // failed
    bool operator==(const Outcome&) const = default;

    static Outcome finished(QString text, bool delivered, bool pasted) {
        return {Kind::finished, std::move(text), delivered, pasted, 0, {}};
    }
    static Outcome failed(int step, QString message) { return {Kind::failed, {}, false, false, step, std::move(message)}; }
    static Outcome cancelled() { return {}; }
};

// `steps` are the enabled ones only.
QCoro::Task<Outcome> run(QString text, QList<DictationAutomation::Step> steps, QList<TextAction> actions,
                         Effects effects);

}  // namespace DictationAutomationRunner
