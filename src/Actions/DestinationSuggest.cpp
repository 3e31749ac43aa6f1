#include "Actions/Destination.h"

#include "Actions/CommandEnvelope.h"
#include "Actions/FileFormat.h"
#include "Base/TextUtil.h"
#include "Platform/Workspace.h"
#include "Actions/EngineLoop.h"

#include <nlohmann/json.hpp>

namespace {

bool matches(const QString& pattern, const QString& text) { return TextUtil::contains(pattern, text, true); }

// ICU's metacharacters, each behind a backslash, so a name matches as itself.
QString regexEscaped(const QString& text) {
    static const QString special = QStringLiteral("\\^$.|?*+()[]{}");
    QString out;
    for (const QChar c : text) {
        if (special.contains(c)) out.append(QLatin1Char('\\'));
        out.append(c);
    }
    return out;
}

void dropTrailingSlashes(QString& path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
}

// Whether the last path component has an extension ("notes.md"; not ".bashrc" or "notes.").
bool hasPathExtension(const QString& path) {
    const QString last = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && dot < last.size() - 1;
}

// Every rule is handed the workspace, though only those that look at programs read it.
std::optional<QString> fileSuggestion(Workspace&, const QString& instructions) {
    const std::optional<QString> explicitPath = Destination::extractDirectoryPath(instructions);
    const std::optional<QString> path = explicitPath ? explicitPath : Destination::standardFolderPath(instructions);
    if (!path) return std::nullopt;
    const bool writeVerb = matches(QStringLiteral("\\b(save|write|export|dump|send|put|add)\\b"), instructions);
    const bool bare = explicitPath && !matches(QStringLiteral("\\b(file|folder|directory)\\b"), instructions) &&
                      !matches(QStringLiteral("\\b(markdown|json|csv|html|text)\\b"), instructions);
    if (hasPathExtension(*path)) {
        if (matches(QStringLiteral("\\bappend\\b"), instructions) || writeVerb) return QStringLiteral("file-append:") + *path;
        return std::nullopt;
    }
    // A bare path without a file, folder or format word needs a file name pattern as well.
    if (writeVerb && (!bare || matches(QStringLiteral("\\.(md|txt|json|csv|html?)\\b"), instructions)))
        return QStringLiteral("file:") + *path;
    return std::nullopt;
}

std::optional<QString> browserSuggestion(Workspace& workspace, const QString& instructions) {
    static const struct {
        const char* pattern;
        const char* bundleID;
    } browsers[] = {
        {"\\bchrome\\b", "com.google.Chrome"},       {"\\bsafari\\b", "com.apple.Safari"},
        {"\\bfirefox\\b", "org.mozilla.firefox"},    {"\\bedge\\b", "com.microsoft.edgemac"},
        {"\\bbrave\\b", "com.brave.Browser"},        {"\\barc\\b", "company.thebrowser.Browser"},
    };
    for (const auto& browser : browsers) {
        const QString id = QString::fromLatin1(browser.bundleID);
        if (matches(QString::fromLatin1(browser.pattern), instructions) && workspace.isInstalled(id))
            return QStringLiteral("browser:") + id;
    }
    return std::nullopt;
}

std::optional<QString> noteAppSuggestion(Workspace& workspace, const QString& instructions) {
    if (!matches(QStringLiteral("\\b(save|send|add|append|put|create|write|note)\\b"), instructions)) return std::nullopt;
    for (NoteApp app : NoteApps::allCases()) {
        const QString raw = NoteApps::rawValue(app);
        if (matches(QStringLiteral("\\b") + raw + QStringLiteral("\\b"), instructions) && workspace.isInstalled(NoteApps::bundleID(app)))
            return QStringLiteral("noteapp:") + raw;
    }
    return std::nullopt;
}

// The note apps installed here, in their fixed order.
QList<NoteApp> noteAppsInstalled(Workspace& workspace) {
    QList<NoteApp> apps;
    for (NoteApp app : NoteApps::allCases())
        if (workspace.isInstalled(NoteApps::bundleID(app))) apps.append(app);
    return apps;
}

std::optional<QString> keywordSuggestion(Workspace& workspace, const QString& instructions) {
    // Notes, Reminders and TextEdit are reached only by AppleScript, which this computer lacks:
    // a note, a reminder or a document goes to the first installed note app, else stays on the
    // clipboard.
    static const struct {
        const char* pattern;
        const char* also;         // a second pattern that must match too, or nullptr
        const char* destination;  // nullptr: a note app
    } keywords[] = {
        {"\\b(browser|website|web page|new tab)\\b", nullptr, "browser"},
        {"\\bopen\\b", "\\b(url|link)\\b", "browser"},
        {"\\b(maps?|directions?)\\b", nullptr, "maps"},
        {"\\breminders?\\b", nullptr, nullptr},
        {"\\b(music|song)\\b", nullptr, "music"},
        {"\\bnotes?\\b", nullptr, nullptr},
        {"\\btextedit\\b", nullptr, nullptr},
    };
    for (const auto& keyword : keywords) {
        if (!matches(QString::fromLatin1(keyword.pattern), instructions) ||
            (keyword.also && !matches(QString::fromLatin1(keyword.also), instructions)))
            continue;
        if (keyword.destination) return QString::fromLatin1(keyword.destination);
        const QList<NoteApp> apps = noteAppsInstalled(workspace);
        return apps.isEmpty() ? QString() : QStringLiteral("noteapp:") + NoteApps::rawValue(apps.constFirst());
    }
    return std::nullopt;
}

std::optional<QString> runningAppSuggestion(Workspace& workspace, const QString& instructions) {
    for (const Destination::PickerEntry& app : Destination::runningApps(workspace))
        if (matches(QStringLiteral("\\b") + regexEscaped(app.name) + QStringLiteral("\\b"), instructions)) return app.tag;
    return std::nullopt;
}

// The folder or file the model's reply points at, else one the instructions name.
std::optional<QString> resolvedPath(const std::optional<QString>& modelPath, const QString& instructions) {
    const QString path = modelPath ? TextUtil::trimmedSpacesAndTabs(*modelPath) : QString();
    if (path.startsWith(QLatin1Char('~')) || path.startsWith(QLatin1Char('/'))) {
        QString resolved = path;
        dropTrailingSlashes(resolved);
        return resolved;
    }
    if (!path.isEmpty())
        if (auto folder = Destination::standardFolderPath(path)) return folder;
    if (auto named = Destination::extractDirectoryPath(instructions)) return named;
    return Destination::standardFolderPath(instructions);
}

std::optional<QString> stringMember(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace

std::optional<QString> Destination::extractDirectoryPath(const QString& text) {
    static const QString edges = QStringLiteral("\"'`.,;:()[]{}<>");
    QString piece;
    const auto take = [&]() -> std::optional<QString> {
        qsizetype start = 0, end = piece.size();
        while (start < end && edges.contains(piece.at(start))) ++start;
        while (end > start && edges.contains(piece.at(end - 1))) --end;
        QString word = piece.mid(start, end - start);
        piece.clear();
        if (!(word == QLatin1String("~") || word.startsWith(QLatin1String("~/")) ||
              (word.startsWith(QLatin1Char('/')) && word.indexOf(QLatin1Char('/'), 1) > 0)))
            return std::nullopt;
        dropTrailingSlashes(word);
        return word;
    };
    for (const QChar c : text) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\n') || c == QLatin1Char('\t')) {
            if (auto path = take()) return path;
        } else {
            piece.append(c);
        }
    }
    return take();
}

std::optional<QString> Destination::standardFolderPath(const QString& text) {
    if (matches(QStringLiteral("\\bdesktop\\b"), text)) return QStringLiteral("~/Desktop");
    if (matches(QStringLiteral("\\bdownloads\\b"), text)) return QStringLiteral("~/Downloads");
    if (matches(QStringLiteral("\\bdocuments\\b"), text)) return QStringLiteral("~/Documents");
    if (matches(QStringLiteral("\\bhome\\b"), text) && matches(QStringLiteral("\\b(folder|directory)\\b"), text))
        return QStringLiteral("~");
    return std::nullopt;
}

QString Destination::suggested(Workspace& workspace, const QString& instructions) {
    for (auto rule : {fileSuggestion, browserSuggestion, noteAppSuggestion, keywordSuggestion, runningAppSuggestion})
        if (auto destination = rule(workspace, instructions)) return *destination;
    return {};
}

QString Destination::suggestedFormat(const QString& instructions) {
    static const struct {
        const char* word;
        const char* extension;
        const char* format;
    } formats[] = {
        {"\\bmarkdown\\b", "\\.md\\b", "md"},       {"\\bjson\\b", "\\.json\\b", "json"},
        {"\\bcsv\\b", "\\.csv\\b", "csv"},          {"\\bhtml\\b", "\\.html?\\b", "html"},
        {"\\bplain ?text\\b", "\\.txt\\b", "txt"},
    };
    for (const auto& f : formats)
        if (matches(QString::fromLatin1(f.word), instructions) || matches(QString::fromLatin1(f.extension), instructions))
            return QString::fromLatin1(f.format);
    return {};
}

QString Destination::suggestionInstructions(Workspace& workspace) {
    QStringList noteApps;
    for (NoteApp app : noteAppsInstalled(workspace)) noteApps << NoteApps::rawValue(app);
    QStringList lines{
        QStringLiteral("You read one instruction a user wrote for a text action and decide where its result should go. "
                       "Reply with ONE JSON object and nothing else:"),
        QStringLiteral("{\"destination\": \"<value>\", \"path\": \"<value>\", \"format\": \"<value>\"}"),
        QString(),
        QStringLiteral("\"destination\" is EXACTLY one of:"),
        QStringLiteral("clipboard — the result only goes to the clipboard. Choose this when the instruction does not ask "
                       "to send, save, or open the result somewhere."),
        QStringLiteral("file — save the result as a NEW file; put the folder in \"path\"."),
        QStringLiteral("append — add the result to the end of ONE existing file; put that file in \"path\"."),
        QStringLiteral("music — search Apple Music for the result."),
        QStringLiteral("maps — open the result as a place or address in Apple Maps."),
        QStringLiteral("browser — open the result as a web link in the browser."),
    };
    if (!noteApps.isEmpty())
        lines << noteApps.join(QStringLiteral(", ")) + QStringLiteral(" — send the result to that note app.");
    lines << QStringList{
        QString(),
        QStringLiteral("\"path\" — only for file or append, as an absolute path or one starting with ~ (for example "
                       "~/Desktop or ~/Documents/log.md). Use \"\" otherwise."),
        QStringLiteral("\"format\" — only for file: one of md, txt, json, csv, html, or auto. Use auto unless a format is "
                       "clearly named."),
        QString(),
        QStringLiteral("The instruction may be in any language; judge by meaning, not specific words. When unsure, choose "
                       "clipboard."),
    };
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<std::optional<Destination::ModelSuggestion>> Destination::suggestedViaModel(Workspace& workspace, QString instructions,
                                                                                         EngineList engines) {
    const std::optional<QString> reply = co_await EngineLoop::complete(std::move(engines), suggestionInstructions(workspace),
                                                                       instructions, std::nullopt,
                                                                       CancellationToken::none());
    if (!reply) co_return std::nullopt;
    const std::optional<nlohmann::json> object = CommandEnvelope::firstJSONObject(*reply);
    if (!object) co_return std::nullopt;

    const QString word = TextUtil::trimmedSpacesAndTabs(stringMember(*object, "destination").value_or(QString())).toLower();
    const QString format = FileFormat::normalized(stringMember(*object, "format")).value_or(QString());
    const std::optional<QString> path = resolvedPath(stringMember(*object, "path"), instructions);

    // Only what the model was offered is taken: "notes" or "textedit" would not deliver here.
    ModelSuggestion none;
    if (word == QLatin1String("music") || word == QLatin1String("maps") || word == QLatin1String("browser"))
        co_return ModelSuggestion{word, QString()};
    if (const auto app = NoteApps::fromRawValue(word)) {
        if (!workspace.isInstalled(NoteApps::bundleID(*app))) co_return none;
        co_return ModelSuggestion{QStringLiteral("noteapp:") + word, QString()};
    }
    if (word == QLatin1String("file"))
        co_return ModelSuggestion{QStringLiteral("file:") + path.value_or(QStringLiteral("~/Documents")), format};
    if (word == QLatin1String("append")) {
        if (!path) co_return ModelSuggestion{QStringLiteral("file:~/Documents"), format};
        if (hasPathExtension(*path)) co_return ModelSuggestion{QStringLiteral("file-append:") + *path, QString()};
        co_return ModelSuggestion{QStringLiteral("file:") + *path, format};
    }
    co_return none;
}
