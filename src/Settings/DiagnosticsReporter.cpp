#include "Settings/DiagnosticsReporter.h"

#include "Actions/Destination.h"
#include "Base/ProductInfo.h"
#include "Platform/AppPaths.h"
#include "Base/AtomicFile.h"
#include "Platform/Logger.h"
#include "Platform/StoredSettings.h"
#include "Platform/UserDefaults.h"
#include "Dictation/DictationSegments.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace DiagnosticsReporter {

namespace {

using namespace StoredSettings;

const Logger& log() {
    static const Logger logger(QStringLiteral("diagnostics"));
    return logger;
}

// The string stored under the key exactly as stored, when a string is stored there.
std::optional<QString> storedString(const UserDefaults& defaults, const QString& key) {
    const QVariant value = defaults.value(key);
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

bool storedTrue(const UserDefaults& defaults, const QString& key) {
    const QVariant value = defaults.value(key);
    return value.typeId() == QMetaType::Bool && value.toBool();
}

// An address without the user name and password it may carry.
QString withoutCredentials(const QString& address) {
    QUrl url(address);
    if (!url.isValid() || url.userInfo().isEmpty()) return address;
    url.setUserInfo(QString());
    return url.toString();
}

}  // namespace

QString reportText(const BundleInfo& bundle, const UserDefaults& d, const QString& sessionLog) {
    const auto stored = [&](const QString& key, const QString& fallback) {
        return key + QStringLiteral(": ") + storedString(d, key).value_or(fallback);
    };
    QStringList lines;
    lines << QStringLiteral("Quillory ") + bundle.versionText();
    lines << QSysInfo::prettyProductName();
    lines << QString();
    lines << QStringLiteral("=== Settings ===");
    lines << stored(Key::preferredEngine, QStringLiteral("apple (default)"));
    if (const auto host = storedString(d, Key::ollamaHost))
        lines << Key::ollamaHost + QStringLiteral(": ") + withoutCredentials(*host);
    else
        lines << Key::ollamaHost + QStringLiteral(": (default)");
    lines << stored(Key::ollamaModel, QStringLiteral("(automatic)"));
    lines << stored(Key::captureHotKey, QStringLiteral("(default)"));
    lines << stored(Key::overrideHotKey, QStringLiteral("(default)"));
    lines << stored(Key::dictateHotKey, QStringLiteral("(default)"));
    lines << Key::dictationActivation + QStringLiteral(": ") +
                 (storedString(d, Key::dictationActivation) == QStringLiteral("hold") ? QStringLiteral("hold")
                                                                                      : QStringLiteral("toggle"));
    lines << Key::dictationPauseStop + QStringLiteral(": ") +
                 (storedTrue(d, Key::dictationPauseStop)
                      ? QStringLiteral("on (") + DictationSegments::label(real(Key::dictationPauseSeconds, d)) + QStringLiteral(")")
                      : QStringLiteral("off"));
    QString segments = QStringLiteral("off");
    if (storedTrue(d, Key::dictationSegmentMode))
        segments = DictationSegments::isActive(d) ? QStringLiteral("on (ends after ") +
                                                        DictationSegments::label(DictationSegments::sessionEnd(d)) +
                                           QStringLiteral(" of silence)")
                                     : QStringLiteral("on but inactive (no Copy/Paste step to deliver segments)");
    lines << Key::dictationSegmentMode + QStringLiteral(": ") + segments;
    lines << Key::actionsCopyShortcut + QStringLiteral(": ") + string(Key::actionsCopyShortcut, d);
    lines << stored(Key::historyPasteShortcut, QStringLiteral("(off)"));
    lines << Key::historySemanticSearch + QStringLiteral(": ") +
                 (storedTrue(d, Key::historySemanticSearch) ? QStringLiteral("true") : QStringLiteral("false"));
    lines << Key::excludedApps + QStringLiteral(": ") +
                 d.stringArray(Key::excludedApps).value_or(QStringList()).join(QStringLiteral(", "));
    lines << stored(QStringLiteral("lastRun"), QStringLiteral("(none)"));
    lines << QString();
    lines << QStringLiteral("=== Session log (clipboard contents are never logged) ===");
    lines << sessionLog;
    return lines.join(QLatin1Char('\n'));
}

QString sessionLog(const QString& logFile, const QString& marker, const QDateTime& now) {
    QFile file(logFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("(couldn't read the session log: ") + file.errorString() + QStringLiteral(")");
    const QStringList all = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const qsizetype start = marker.isEmpty() ? -1 : all.lastIndexOf(marker);
    static const QRegularExpression entry(QStringLiteral(
        R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d) \[ai\.quillory\.Quillory:([^\]]*)\] (?:info|error): (.*)$)"));
    QStringList lines;
    if (start >= 0) {
        const QDateTime from = now.addSecs(-3600);
        for (qsizetype i = start + 1; i < all.size(); ++i) {
            const QRegularExpressionMatch m = entry.match(all[i]);
            if (!m.hasMatch()) continue;
            QString stamp = m.captured(1);
            stamp[10] = QLatin1Char('T');
            const QDateTime at = QDateTime::fromString(stamp, Qt::ISODateWithMs);
            if (!at.isValid() || at < from || at > now.addSecs(1)) continue;
            lines << at.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'")) + QStringLiteral(" [") + m.captured(2) +
                         QStringLiteral("] ") + m.captured(3);
        }
    }
    return lines.isEmpty() ? QStringLiteral("(no entries this session)") : lines.join(QLatin1Char('\n'));
}

QString sessionLog() { return sessionLog(Logger::logFilePath(), Logger::sessionMarker(), QDateTime::currentDateTime()); }

QString reportFolder() { return AppPaths::cacheHome() + QStringLiteral("/Quillory"); }

std::optional<QString> writeReport(const QString& text, const QString& folder) {
    const QString path = folder + QLatin1Char('/') + kReportFileName;
    QString error;
    if (!AppFolders::ensureFolder(folder))
        error = QStringLiteral("the folder %1 could not be made").arg(folder);
    else
        error = AtomicFile::write(path, text.toUtf8(), AtomicFile::kOwnerOnly);
    if (!error.isEmpty()) {
        log().error(QStringLiteral("Couldn't write the diagnostics report: ") + error);
        return std::nullopt;
    }
    return path;
}

std::optional<QByteArray> sanitizedActions(const QString& storePath) {
    if (!QFile::exists(storePath)) return std::nullopt;
    bool ok = false;
    const QByteArray bytes = AtomicFile::read(storePath, &ok);
    if (!ok) return std::nullopt;
    nlohmann::ordered_json actions = nlohmann::ordered_json::parse(bytes.toStdString(), nullptr, false);
    if (actions.is_discarded() || !actions.is_array()) return std::nullopt;
    for (auto& action : actions) {
        if (!action.is_object() || !action.contains("destination") || !action["destination"].is_string()) continue;
        const QString destination = QString::fromStdString(action["destination"].get<std::string>());
        action["destination"] = Destination::withoutWebhookSecret(destination).toStdString();
    }
    return QByteArray::fromStdString(actions.dump(2));
}

QString writeZip(const QString& destination, const QString& reportText, const std::optional<QByteArray>& actions,
                 ArchiveWriter& writer) {
    const QString folder = kZipFolderName + QLatin1Char('/');
    QList<ArchiveWriter::Entry> entries{{folder, {}}, {folder + kReportFileName, reportText.toUtf8()}};
    if (actions) entries.append({folder + kActionsFileName, *actions});
    const QFileInfo target(destination);
    const QString temporary = target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".") +
                              QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".part");
    const QString error = writer.write(temporary, entries);
    if (!error.isEmpty()) {
        QFile::remove(temporary);
        log().error(QStringLiteral("Diagnostics ZIP failed: ") + error);
        return QStringLiteral("the archive tool failed");
    }
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(destination).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(temporary);
        log().error(QStringLiteral("Diagnostics ZIP failed: ") + reason);
        return reason;
    }
    return {};
}

QString emailBody() {
    return QStringLiteral("Hi Quillory team,\n\nWhat happened: \n\nWhat I expected: \n\n");
}

QUrl mailtoURL() {
    return QUrl(QStringLiteral("mailto:") + ProductInfo::kSupportEmail + QStringLiteral("?subject=Quillory%20diagnostics"));
}

bool mailHandlerTakesAttachments(const QString& desktopFile) {
    const QString id = desktopFile.trimmed().toLower();
    for (const char* known : {"thunderbird", "icedove", "kmail"})
        if (id.contains(QLatin1String(known))) return true;
    return false;
}

}  // namespace DiagnosticsReporter
