#pragma once

#include "Actions/TextAction.h"
#include "Clipboard/CopyEvent.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// Pipes a text through every step of a sequence but the last; the caller runs the last step
// itself as an ordinary action run (with delivery, smart commands and the result display).
namespace SequenceRunner {

struct Effects {
    // Runs one action on the text without the popup; nothing means it produced no result.
    std::function<QCoro::Task<std::optional<QString>>(TextAction, QString)> runStep;
    std::function<bool()> isCancelled;
    // Told just before a step runs, with its index from 0.
    std::function<void(int, const TextAction&)> stepStarted;
};

struct Outcome {
    enum class Kind { finished, stopped, cancelled };
    Kind kind = Kind::finished;
    QString text;     // finished: the input for the last step
    int index = 0;    // stopped: the step it stopped at
    QString message;  // stopped: why, for the user

    static Outcome finished(QString text) { return {Kind::finished, std::move(text), 0, {}}; }
    static Outcome stopped(int index, QString message) { return {Kind::stopped, {}, index, std::move(message)}; }
    static Outcome cancelled() { return {Kind::cancelled, {}, 0, {}}; }
    bool operator==(const Outcome&) const = default;
};

QCoro::Task<Outcome> run(QString text, QList<TextAction> steps, CopyEvent event, Effects effects);

}  // namespace SequenceRunner
