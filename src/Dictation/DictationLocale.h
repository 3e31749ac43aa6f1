#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class SpeechEngine;

// Which locale dictation listens in. Ids are BCP-47 ("de-CH").
namespace DictationLocale {

// The locale among the supported ones: the user's own, else one of the same language, else
// "en-US", else the first; none for an empty list.
std::optional<QString> pick(const QStringList& supported, const QString& current);
// Whether the engine's installed locales hold exactly this id ("en-GB" is not "en-US").
QCoro::Task<bool> isModelInstalled(SpeechEngine& engine, const QString& locale);
// The user's language now, as a BCP-47 id with its territory.
QString currentId();

}  // namespace DictationLocale
