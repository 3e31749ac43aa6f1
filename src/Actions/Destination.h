#pragma once

#include "Actions/NoteApp.h"
#include "Actions/WebhookPreset.h"

#include <QString>

#include <optional>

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

    Kind kind() const { return m_kind; }
    // The browser's or app's bundle id (absent for the default browser).
    const std::optional<QString>& bundleID() const { return m_bundleID; }
    // The shortcut's name, the folder, the file path or the webhook address.
    const QString& value() const { return m_value; }
    std::optional<NoteApp> noteAppValue() const { return m_noteApp; }
    std::optional<WebhookPreset> webhookPreset() const { return m_preset; }

    // The name shown in the settings, the sequence editor and the result notices.
    QString displayName() const;

    // The installed application's name for a bundle id; nothing when none has that id.
    static std::optional<QString> appName(const QString& bundleID);

    bool operator==(const Destination&) const = default;

private:
    explicit Destination(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    std::optional<QString> m_bundleID;
    QString m_value;
    std::optional<NoteApp> m_noteApp;
    std::optional<WebhookPreset> m_preset;
};
