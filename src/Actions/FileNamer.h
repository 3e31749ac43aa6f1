#pragma once

#include "Base/CancellationToken.h"
#include "Base/DatedFileName.h"
#include "Providers/LLMProvider.h"

#include <QDateTime>
#include <QString>

class Clock;

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// Chooses the name of a new file for a result: a short descriptive name and a format from the
// language model, or, when the action wants it deterministic or the model gives nothing
// usable, a name taken from the text itself.
namespace FileNamer {

struct Named {
    QString base;  // never empty, at most 60 characters, no "/", ":" or "\"
    QString ext;   // one of FileFormat::allowed(), without the dot
    bool operator==(const Named&) const = default;
};

// One completion (instructions, prompt) over the engines, given up once `cancellation` fires;
// nothing when none answers.
using Completer = std::function<QCoro::Task<std::optional<QString>>(QString instructions, QString prompt,
                                                                    CancellationToken cancellation)>;

// The completer that asks these engines in their order.
Completer askingEngines(EngineList engines);

// The instructions the model gets.
QString namingInstructions();

// How long the model may take to name a file before the name is taken from the text.
constexpr double kModelDeadlineSeconds = 30;

// Never fails. Without a completer the name is taken from the text. The deadline runs on
// `clock`, which has to be handed in whenever the model is asked.
QCoro::Task<Named> name(QString content, QString titleHint, std::optional<QString> pinnedFormat, bool deterministic,
                        Completer complete = {}, Clock* clock = nullptr);

// The cleaned name, or nothing when nothing usable is left.
std::optional<QString> sanitize(const QString& proposed);
// The first heading or first line of the content, else the hint, else a dated name.
QString fallbackBase(const QString& content, const QString& titleHint,
                     const QDateTime& now = QDateTime::currentDateTime());

}  // namespace FileNamer
