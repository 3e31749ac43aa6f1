#include "Actions/Destination.h"

#include "Platform/Workspace.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

Destination Destination::browser(std::optional<QString> bundleID) {
    Destination d(Kind::browser);
    d.m_bundleID = std::move(bundleID);
    return d;
}

Destination Destination::app(QString bundleID) {
    Destination d(Kind::app);
    d.m_bundleID = std::move(bundleID);
    return d;
}

Destination Destination::shortcut(QString name) {
    Destination d(Kind::shortcut);
    d.m_value = std::move(name);
    return d;
}

Destination Destination::file(QString directory) {
    Destination d(Kind::file);
    d.m_value = std::move(directory);
    return d;
}

Destination Destination::fileAppend(QString path) {
    Destination d(Kind::fileAppend);
    d.m_value = std::move(path);
    return d;
}

Destination Destination::noteApp(NoteApp app) {
    Destination d(Kind::noteApp);
    d.m_noteApp = app;
    return d;
}

Destination Destination::webhook(WebhookPreset preset, QString url) {
    Destination d(Kind::webhook);
    d.m_preset = preset;
    d.m_value = std::move(url);
    return d;
}

QString Destination::withoutWebhookSecret(const QString& destination) {
    static const QString prefix = QStringLiteral("webhook:");
    if (!destination.startsWith(prefix)) return destination;
    const QString rest = destination.mid(prefix.size());
    // The address straight after the prefix, or after a preset word and a colon (as parse reads it).
    qsizetype start = 0;
    if (!rest.startsWith(QLatin1String("https://")))
        if (const qsizetype colon = rest.indexOf(QLatin1Char(':')); colon >= 0) start = colon + 1;
    const QUrl url(rest.mid(start));
    const QString kept = url.isValid() && !url.host().isEmpty() && !url.scheme().isEmpty()
                             ? url.scheme() + QStringLiteral("://") + url.host() + QStringLiteral("/…")
                             : QStringLiteral("…");
    return prefix + rest.left(start) + kept;
}

std::optional<Destination> Destination::parse(const std::optional<QString>& string) {
    if (!string || string->isEmpty()) return std::nullopt;
    const QString& s = *string;
    if (s == QLatin1String("notes")) return notes();
    if (s == QLatin1String("textedit")) return textEdit();
    if (s == QLatin1String("reminders") || s == QLatin1String("app:com.apple.reminders")) return reminders();
    if (s == QLatin1String("music")) return music();
    if (s == QLatin1String("maps")) return maps();
    if (s == QLatin1String("browser")) return browser();

    auto rest = [&](const char* prefix) -> std::optional<QString> {
        const QLatin1String p(prefix);
        if (!s.startsWith(p)) return std::nullopt;
        return s.mid(p.size());
    };
    if (auto r = rest("browser:")) return browser(*r);
    if (auto r = rest("shortcut:")) return shortcut(*r);
    if (auto r = rest("app:")) return app(*r);
    if (auto r = rest("file-append:")) {
        if (r->isEmpty()) return std::nullopt;
        return fileAppend(*r);
    }
    if (auto r = rest("file:")) {
        if (r->isEmpty()) return std::nullopt;
        return file(*r);
    }
    if (auto r = rest("noteapp:")) {
        if (auto app = NoteApps::fromRawValue(*r)) return noteApp(*app);
        return std::nullopt;
    }
    if (auto r = rest("webhook:")) {
        if (r->isEmpty()) return std::nullopt;
        // An address written straight after the prefix keeps its scheme: "webhook:https://…"
        // is the json preset with that whole address, not a preset word "https".
        if (r->startsWith(QLatin1String("https://")))
            return webhook(WebhookPreset::json, *r);
        const qsizetype colon = r->indexOf(QLatin1Char(':'));
        if (colon < 0) return webhook(WebhookPreset::json, *r);
        const QString word = r->left(colon);
        const QString address = r->mid(colon + 1);
        if (address.isEmpty()) return std::nullopt;
        const WebhookPreset preset = WebhookPresets::fromRawValue(word).value_or(WebhookPreset::json);
        return webhook(preset, address);
    }
    return std::nullopt;
}

std::optional<QString> Destination::appName(Workspace& workspace, const QString& bundleID) {
    if (bundleID.isEmpty()) return std::nullopt;
    return workspace.displayName(bundleID);
}

QString Destination::displayName(Workspace& workspace) const {
    switch (m_kind) {
    case Kind::notes: return QStringLiteral("Notes");
    case Kind::textEdit: return QStringLiteral("TextEdit");
    case Kind::reminders: return QStringLiteral("Reminders");
    case Kind::music: return QStringLiteral("Music");
    case Kind::maps: return QStringLiteral("Maps");
    case Kind::browser:
        if (!m_bundleID) return QStringLiteral("Browser");
        return appName(workspace, *m_bundleID).value_or(QStringLiteral("Browser"));
    case Kind::app: return appName(workspace, m_bundleID.value_or(QString())).value_or(m_bundleID.value_or(QString()));
    case Kind::shortcut: return QStringLiteral("“") + m_value + QStringLiteral("”");
    case Kind::file: {
        QString path = m_value;
        while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
        const QString last = QFileInfo(path).fileName();
        if (!last.isEmpty()) return last;
        // "/" or "~": show the path, with the home folder as "~".
        const QString home = QDir::homePath();
        if (m_value.startsWith(home)) return QStringLiteral("~") + m_value.mid(home.size());
        return m_value;
    }
    case Kind::fileAppend: return QFileInfo(m_value).fileName();
    case Kind::noteApp: return NoteApps::displayName(m_noteApp.value_or(NoteApp::obsidian));
    case Kind::webhook: {
        const QUrl url(m_value);
        if (url.isValid() && !url.host().isEmpty()) return url.host();
        return QStringLiteral("Webhook");
    }
    }
    return QString();
}
