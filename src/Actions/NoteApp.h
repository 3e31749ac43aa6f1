#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// The note apps a result can be handed to through their links.
enum class NoteApp { obsidian, bear, drafts, things };

namespace NoteApps {

// The order every list of note apps follows.
const QList<NoteApp>& allCases();
QString rawValue(NoteApp app);
// Exact, case-sensitive.
std::optional<NoteApp> fromRawValue(const QString& rawValue);
QString displayName(NoteApp app);
QString bundleID(NoteApp app);
QString linkPrefix(NoteApp app);
// The link that hands the text to the app; nothing when it does not form a link.
std::optional<QUrl> url(NoteApp app, const QString& text);

}  // namespace NoteApps
