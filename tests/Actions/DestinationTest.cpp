#include "Actions/Destination.h"

#include "support/FakeWorkspace.h"

#include <QDir>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// The parsed value written back in one line, so a table can say what it expects.
QString describe(const std::optional<Destination>& d) {
    if (!d) return QStringLiteral("none");
    using K = Destination::Kind;
    switch (d->kind()) {
    case K::notes: return QStringLiteral("notes");
    case K::textEdit: return QStringLiteral("textedit");
    case K::reminders: return QStringLiteral("reminders");
    case K::music: return QStringLiteral("music");
    case K::maps: return QStringLiteral("maps");
    case K::browser: return d->bundleID() ? QStringLiteral("browser[%1]").arg(*d->bundleID()) : QStringLiteral("browser");
    case K::app: return QStringLiteral("app[%1]").arg(*d->bundleID());
    case K::shortcut: return QStringLiteral("shortcut[%1]").arg(d->value());
    case K::file: return QStringLiteral("file[%1]").arg(d->value());
    case K::fileAppend: return QStringLiteral("append[%1]").arg(d->value());
    case K::noteApp: return QStringLiteral("noteapp[%1]").arg(NoteApps::rawValue(*d->noteAppValue()));
    case K::webhook:
        return QStringLiteral("webhook[%1|%2]").arg(WebhookPresets::rawValue(*d->webhookPreset()), d->value());
    }
    return QStringLiteral("?");
}

}  // namespace

TEST(DestinationTest, ParsesEveryFormAndShowsItsName) {
    FakeWorkspace workspace;
    workspace.installed.insert(QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox"));
    workspace.installed.insert(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"));

    struct Case {
        const char* string;
        const char* parsed;
        const char* name;  // nullptr when there is no destination
    };
    const Case cases[] = {
        {"notes", "notes", "Notes"},
        {"Notes", "none", nullptr},
        {" notes", "none", nullptr},
        {"notes ", "none", nullptr},
        {"", "none", nullptr},
        {"textedit", "textedit", "TextEdit"},
        {"reminders", "reminders", "Reminders"},
        {"app:com.apple.reminders", "reminders", "Reminders"},
        {"app:com.apple.Reminders", "app[com.apple.Reminders]", "com.apple.Reminders"},
        {"music", "music", "Music"},
        {"maps", "maps", "Maps"},
        {"browser", "browser", "Browser"},
        {"browser:", "browser[]", "Browser"},
        {"browser:org.mozilla.firefox", "browser[org.mozilla.firefox]", "Firefox"},
        {"browser:com.example.gone", "browser[com.example.gone]", "Browser"},
        {"app:org.gnome.TextEditor", "app[org.gnome.TextEditor]", "Text Editor"},
        {"app:com.example.gone", "app[com.example.gone]", "com.example.gone"},
        {"shortcut:Daily Log", "shortcut[Daily Log]", "“Daily Log”"},
        {"file:", "none", nullptr},
        {"file:~/Desktop", "file[~/Desktop]", "Desktop"},
        {"file:~/Notes/", "file[~/Notes/]", "Notes"},
        {"file-append:", "none", nullptr},
        {"file-append:~/Documents/log.md", "append[~/Documents/log.md]", "log.md"},
        {"noteapp:bear", "noteapp[bear]", "Bear"},
        {"noteapp:obsidian", "noteapp[obsidian]", "Obsidian"},
        {"noteapp:Bear", "none", nullptr},
        {"noteapp:evernote", "none", nullptr},
        {"webhook:raw:https://hooks.example.com/in", "webhook[raw|https://hooks.example.com/in]", "hooks.example.com"},
        {"webhook:discord:https://discord.example/api", "webhook[discord|https://discord.example/api]", "discord.example"},
        {"webhook:slack:https://hooks.example.com/x", "webhook[json|https://hooks.example.com/x]", "hooks.example.com"},
        // The address may follow the prefix directly, scheme and all.
        {"webhook:https://hooks.example.com/in", "webhook[json|https://hooks.example.com/in]", "hooks.example.com"},
        {"webhook:discord", "webhook[json|discord]", "Webhook"},
        {"webhook:raw:", "none", nullptr},
        {"webhook:", "none", nullptr},
        {"webhook:json:not a url", "webhook[json|not a url]", "Webhook"},
        {"mail", "none", nullptr},
    };
    for (const Case& c : cases) {
        const QString string = QString::fromUtf8(c.string);
        const auto parsed = Destination::parse(string);
        EXPECT_EQ(describe(parsed), QString::fromUtf8(c.parsed)) << c.string;
        if (c.name && parsed) EXPECT_EQ(parsed->displayName(workspace), QString::fromUtf8(c.name)) << c.string;
    }
    EXPECT_FALSE(Destination::parse(std::nullopt).has_value());
}

TEST(DestinationTest, WebhookBodiesAndNoteAppLinks) {
    EXPECT_EQ(WebhookPresets::body(WebhookPreset::json, QStringLiteral("ab")), QByteArray(R"({"text":"ab"})"));
    EXPECT_EQ(WebhookPresets::body(WebhookPreset::discord, QStringLiteral("a\"b")), QByteArray(R"({"content":"a\"b"})"));
    EXPECT_EQ(WebhookPresets::body(WebhookPreset::raw, QStringLiteral("ab")), QByteArray("ab"));
    EXPECT_EQ(WebhookPresets::fromRawValue(QStringLiteral("Raw")), std::nullopt);

    const auto bear = NoteApps::url(NoteApp::bear, QStringLiteral("café list\nmilk & eggs"));
    ASSERT_TRUE(bear.has_value());
    EXPECT_EQ(bear->toString(QUrl::FullyEncoded),
              QStringLiteral("bear://x-callback-url/create?text=caf%C3%A9%20list%0Amilk%20%26%20eggs"));
    EXPECT_EQ(NoteApps::url(NoteApp::things, QStringLiteral("Call Bo"))->toString(QUrl::FullyEncoded),
              QStringLiteral("things:///add?title=Call%20Bo"));
}
