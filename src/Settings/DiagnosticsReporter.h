#pragma once

#include "Platform/ArchiveWriter.h"
#include "Settings/BundleInfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

class UserDefaults;

// What support needs to understand a problem, as one plain-text report: versions, fourteen
// settings and this run's log of the last hour. No clipboard content and no secret enters it.
namespace DiagnosticsReporter {

inline const QString kReportFileName = QStringLiteral("Quillory-diagnostics.txt");
inline const QString kZipFolderName = QStringLiteral("Quillory Diagnostics");
inline const QString kActionsFileName = QStringLiteral("custom-actions.json");
inline const QString kSubject = QStringLiteral("Quillory diagnostics");

// The report's lines joined by LF, no LF at the end.
QString reportText(const BundleInfo& bundle, const UserDefaults& defaults, const QString& sessionLog);
// This run's lines (those after `marker`) of the last hour before `now`, one per entry as
// "<UTC time>Z [category] message"; "(no entries this session)" when there are none.
QString sessionLog(const QString& logFile, const QString& marker, const QDateTime& now);
// The program's own log, now.
QString sessionLog();

// Where the report is written: "Quillory" in the user's cache folder (made owner-only).
QString reportFolder();
// Writes the report there atomically (owner-only); the file's path, or nothing (logged).
std::optional<QString> writeReport(const QString& text, const QString& folder = reportFolder());

// The custom-actions file as the report sends it: each webhook address cut to its scheme and
// host; nothing when the file is missing or does not parse.
std::optional<QByteArray> sanitizedActions(const QString& storePath);

// Writes the ZIP: the folder "Quillory Diagnostics" with the report and, when given, the
// custom actions. It is built at a temporary name beside the destination and renamed over it
// only when complete, so a failure leaves an existing file as it was. Empty on success, else
// the sentence for the user.
QString writeZip(const QString& destination, const QString& reportText, const std::optional<QByteArray>& actions,
                 ArchiveWriter& writer);

// The e-mail's body and the "mailto:" link of the fallback.
QString emailBody();
QUrl mailtoURL();
// Whether the mail program of this desktop file takes attachments from xdg-email.
bool mailHandlerTakesAttachments(const QString& desktopFile);

}  // namespace DiagnosticsReporter
