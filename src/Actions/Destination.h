#pragma once

#include "Actions/FileNamer.h"
#include "Actions/NoteApp.h"
#include "Actions/WebhookPreset.h"
#include "Base/NewFile.h"

#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AppleScriptRunner;
class Clock;
class QNetworkAccessManager;
class ShortcutRunner;
class Workspace;

// Where an action's result goes besides the clipboard, parsed from the short string stored in
// the action ("notes", "browser:org.mozilla.firefox", "file:~/Desktop", "webhook:raw:https://…").
// Parsing checks nothing that delivery will check; it never writes a normalised string back.
class Destination {
public:
    enum class Kind { notes, textEdit, reminders, music, maps, browser, app, shortcut, file, fileAppend, noteApp, webhook };

    static Destination notes() { return Destination(Kind::notes); }
    static Destination textEdit() { return Destination(Kind::textEdit); }
    static Destination reminders() { return Destination(Kind::reminders); }
    static Destination music() { return Destination(Kind::music); }
    static Destination maps() { return Destination(Kind::maps); }
    // No bundle id: the default browser.
    static Destination browser(std::optional<QString> bundleID = std::nullopt);
    static Destination app(QString bundleID);
    static Destination shortcut(QString name);
    static Destination file(QString directory);
    static Destination fileAppend(QString path);
    static Destination noteApp(NoteApp app);
    static Destination webhook(WebhookPreset preset, QString url);

    // No string, an empty or an unknown one: no destination (the clipboard only).
    static std::optional<Destination> parse(const std::optional<QString>& string);
    // The destination string as it may be shown outside the settings: a webhook keeps its
    // preset, scheme and host ("webhook:json:https://hooks.example.com/…"), since its path
    // and query often are its secret; any other destination is returned unchanged.
    static QString withoutWebhookSecret(const QString& destination);

    Kind kind() const { return m_kind; }
    // The browser's or app's bundle id (absent for the default browser).
    const std::optional<QString>& bundleID() const { return m_bundleID; }
    // The shortcut's name, the folder, the file path or the webhook address.
    const QString& value() const { return m_value; }
    std::optional<NoteApp> noteAppValue() const { return m_noteApp; }
    std::optional<WebhookPreset> webhookPreset() const { return m_preset; }

    // The name shown in the settings, the sequence editor and the result notices; an app's
    // name comes from the workspace.
    QString displayName(Workspace& workspace) const;

    // The installed application's name for a bundle id; nothing when none has that id.
    static std::optional<QString> appName(Workspace& workspace, const QString& bundleID);

    // Concrete destinations this desktop has, for the settings' destination menus. Every call
    // asks the desktop again.
    struct PickerEntry {
        QString name;  // what the menu shows
        QString tag;   // the destination string stored when it is picked
        bool operator==(const PickerEntry&) const = default;
    };
    // The running regular apps, by name (the user's locale, ignoring case); main thread.
    static QList<PickerEntry> runningApps(Workspace& workspace);
    // The installed programs that open web links: the default one first.
    static QList<PickerEntry> installedBrowsers();
    // The installed note apps, in their fixed order.
    static QList<PickerEntry> installedNoteApps(Workspace& workspace);
    // The user's Shortcuts shortcuts; this desktop has no Shortcuts tool, so always none.
    static QCoro::Task<QStringList> installedShortcuts();

    // Where a new action's result should go, proposed from its plain-language instructions.
    // A destination string, or "" for the clipboard only; main thread (reads the running apps).
    static QString suggested(Workspace& workspace, const QString& instructions);
    // "md", "json", "csv", "html", "txt", or "" when the instructions name no format.
    static QString suggestedFormat(const QString& instructions);
    // The language model's proposal; nothing when it gave no usable reply. The tag may be
    // empty (the clipboard only); the format is set only for a "file:" tag.
    struct ModelSuggestion {
        QString tag;
        QString format;
        bool operator==(const ModelSuggestion&) const = default;
    };
    static QCoro::Task<std::optional<ModelSuggestion>> suggestedViaModel(Workspace& workspace, QString instructions,
                                                                          EngineList engines);
    // What the model is told (its system text): only the destinations that deliver here, with the
    // note apps that are installed.
    static QString suggestionInstructions(Workspace& workspace);
    // The first path-like word of a text ("~", "~/…", or "/…/…"), trailing "/" removed.
    static std::optional<QString> extractDirectoryPath(const QString& text);
    // A standard folder named in words ("the Desktop" is "~/Desktop").
    static std::optional<QString> standardFolderPath(const QString& text);

    // Naming hints for a new file in a folder destination, passed unchanged to the file namer.
    struct FileNaming {
        QString titleHint = QStringLiteral("Clip");
        std::optional<QString> pinnedFormat;
        bool deterministic = false;  // name the file without asking the language model
    };

    // What one delivery runs with; tests script the model, move time by hand and trust their
    // own server.
    struct Environment {
        FileNamer::Completer complete;            // empty: the name is taken from the text
        Clock* clock = nullptr;                   // webhook time-out, naming deadline, launch waits: required by them
        double webhookTimeoutSeconds = 60;
        std::optional<QSslConfiguration> tls;     // replaces the system's trust for webhook requests
    };

    // The desktop a delivery reaches: its programs, its scripts and its shortcuts. Each
    // outlives every delivery.
    struct Desktop {
        Workspace& workspace;
        AppleScriptRunner& appleScript;
        ShortcutRunner& shortcuts;
        QNetworkAccessManager& network;  // webhook requests
        // The user's home folder: files are written and appended to only inside it. Required
        // by the file deliveries.
        QString homeFolder;
        // Hard-links a finished file under its name, both names in the open folder; a stand-in
        // lets tests act as a file system without hard links (vfat, exFAT). Required by the file
        // deliveries.
        NewFile::LinkCall link;
    };

    // Sends the result where this destination says. Nothing on success, else a short reason
    // (lower case, no final period) that follows the caller's words naming the destination.
    // Never throws, except when a file delivery finds no home folder or hard-link call in the
    // desktop (a construction error, named). Runs on the main thread; file and network work happens off it.
    QCoro::Task<std::optional<QString>> deliver(Desktop desktop, QString text,
                                                std::optional<FileNaming> naming = std::nullopt) const;
    QCoro::Task<std::optional<QString>> deliver(Desktop desktop, QString text, std::optional<FileNaming> naming,
                                                Environment environment) const;

    // True once a program with this id runs (starting it in the background when needed), false
    // when it is not installed or does not come up within about ten seconds.
    static QCoro::Task<bool> ensureRunning(Workspace& workspace, QString bundleID, Clock& clock);
    // Whether a text can be an application id: letters, digits, ".", "_" and "-" only.
    static bool isValidAppID(const QString& bundleID);

    // Scripted delivery to Notes, TextEdit and Reminders.
    // Runs a script source; nothing on success, else the reason for the user.
    static std::optional<QString> runAppleScript(AppleScriptRunner& runner, const QString& source);
    // One title per non-empty line, list markers removed.
    static QStringList reminderTitles(const QString& text);
    // A text as the inside of an AppleScript string literal (backslashes, quotes, line breaks).
    static QString appleScriptEscaped(const QString& text);
    static QString textEditScript(const QString& text);
    static QString remindersScript(const QStringList& titles);
    // The Notes script for an HTML body that is already escaped.
    static QString notesScript(const QString& escapedHTMLBody);

    bool operator==(const Destination&) const = default;

private:
    explicit Destination(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    std::optional<QString> m_bundleID;
    QString m_value;
    std::optional<NoteApp> m_noteApp;
    std::optional<WebhookPreset> m_preset;
};
