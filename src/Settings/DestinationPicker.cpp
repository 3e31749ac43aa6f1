#include "Settings/DestinationPicker.h"

#include "Actions/Destination.h"
#include "Actions/WebhookPreset.h"
#include "Base/TextUtil.h"

#include <QDir>
#include <QUrl>

namespace DestinationPicker {

namespace {

std::optional<QString> after(const QString& destination, QLatin1String prefix) {
    if (!destination.startsWith(prefix)) return std::nullopt;
    return destination.mid(prefix.size());
}

}  // namespace

bool isChooseValue(const QString& value) {
    return value == kAppChoose || value == kFileChoose || value == kFileAppendChoose || value == kWebhookChoose;
}

std::optional<QString> filePath(const QString& destination) { return after(destination, QLatin1String("file:")); }
std::optional<QString> appendPath(const QString& destination) {
    return after(destination, QLatin1String("file-append:"));
}

QString abbreviatedPath(const QString& path) {
    const QString home = QDir::homePath();
    if (path == home) return QStringLiteral("~");
    if (path.startsWith(home + QLatin1Char('/'))) return QStringLiteral("~") + path.mid(home.size());
    return path;
}

std::optional<QString> webhookSummary(const QString& destination) {
    const std::optional<Destination> parsed = Destination::parse(destination);
    if (!parsed || parsed->kind() != Destination::Kind::webhook || !parsed->webhookPreset()) return std::nullopt;
    const QUrl url(parsed->value());
    const QString where = url.isValid() && !url.host().isEmpty() ? url.host() : parsed->value();
    switch (*parsed->webhookPreset()) {
    case WebhookPreset::json: return where + QStringLiteral(" (JSON)");
    case WebhookPreset::discord: return where + QStringLiteral(" (Discord)");
    case WebhookPreset::raw: return where + QStringLiteral(" (raw text)");
    }
    return std::nullopt;
}

QList<Item> reviewItems(const ActionDraft& view) {
    const QString& current = view.reviewDestination;
    QList<Item> items = {
        {{}, QStringLiteral("Clipboard only"), QString()},
        {{}, QStringLiteral("Notes — new note (macOS only)"), QStringLiteral("notes")},
        {{}, QStringLiteral("Reminders — a reminder per line (macOS only)"), QStringLiteral("reminders")},
        {{}, QStringLiteral("TextEdit — new document (macOS only)"), QStringLiteral("textedit")},
        {{}, QStringLiteral("Music — search Apple Music"), QStringLiteral("music")},
        {{}, QStringLiteral("Maps — search Apple Maps"), QStringLiteral("maps")},
    };
    const QString files = QStringLiteral("Save to a file");
    const std::optional<QString> folder = filePath(current);
    const std::optional<QString> appended = appendPath(current);
    if (folder) items.append({files, QStringLiteral("New file in: ") + abbreviatedPath(*folder), current});
    if (appended) items.append({files, QStringLiteral("Append to: ") + abbreviatedPath(*appended), current});
    items.append({files, folder ? QStringLiteral("Choose a different folder…") : QStringLiteral("New file each time…"),
                  kFileChoose});
    items.append({files, appended ? QStringLiteral("Choose a different file…") : QStringLiteral("Append to one file…"),
                  kFileAppendChoose});

    for (const ActionDraft::NamedTag& entry : view.reviewNoteApps)
        items.append({QStringLiteral("Send to a note app"), entry.name, entry.tag});

    const QString webhooks = QStringLiteral("Send to a webhook");
    const std::optional<QString> summary = webhookSummary(current);
    if (summary) items.append({webhooks, *summary, current});
    items.append({webhooks, summary ? QStringLiteral("Edit webhook…") : QStringLiteral("POST to a webhook…"), kWebhookChoose});

    const QString browsers = QStringLiteral("Open a result URL in");
    items.append({browsers, QStringLiteral("Default browser"), QStringLiteral("browser")});
    for (const ActionDraft::NamedTag& entry : view.reviewBrowsers) items.append({browsers, entry.name, entry.tag});

    const QString apps = QStringLiteral("Open an app — result stays on the clipboard");
    for (const ActionDraft::NamedTag& entry : view.reviewApps) items.append({apps, entry.name, entry.tag});
    items.append({apps, QStringLiteral("Other App…"), kAppChoose});

    for (const QString& name : view.reviewShortcuts)
        items.append({QStringLiteral("Run a Shortcut"), name, QStringLiteral("shortcut:") + name});
    return items;
}

QList<MenuItem> destinationMenuItems(const ActionDraft& view) {
    using K = MenuItem::Kind;
    QList<MenuItem> items = {
        {K::pick, QStringLiteral("Clipboard only"), std::nullopt},
        {K::pick, QStringLiteral("Notes — new note (macOS only)"), QStringLiteral("notes")},
        {K::pick, QStringLiteral("Reminders — a reminder per line (macOS only)"), QStringLiteral("reminders")},
        {K::pick, QStringLiteral("TextEdit — new document (macOS only)"), QStringLiteral("textedit")},
        {K::pick, QStringLiteral("Music — search Apple Music"), QStringLiteral("music")},
        {K::divider, {}, std::nullopt},
        {K::pick, QStringLiteral("Open result URL in default browser"), QStringLiteral("browser")},
    };
    for (const ActionDraft::NamedTag& entry : view.reviewBrowsers)
        items.append({K::pick, QStringLiteral("Open result URL in ") + entry.name, entry.tag});
    items.append({K::divider, {}, std::nullopt});
    for (const ActionDraft::NamedTag& entry : view.reviewApps)
        items.append({K::pick, QStringLiteral("Open ") + entry.name + QStringLiteral(" with the result"), entry.tag});
    items.append({K::otherApp, QStringLiteral("Other App…"), std::nullopt});
    if (!view.reviewShortcuts.isEmpty()) {
        items.append({K::divider, {}, std::nullopt});
        for (const QString& name : view.reviewShortcuts)
            items.append({K::pick, QStringLiteral("Run Shortcut “") + name + QStringLiteral("”"),
                          QStringLiteral("shortcut:") + name});
    }
    return items;
}

WebhookCheck checkWebhook(const QString& typed) {
    WebhookCheck check;
    check.address = TextUtil::trimmedSpacesAndTabs(typed);
    const QUrl url(check.address, QUrl::StrictMode);
    check.canSave = check.address.startsWith(QLatin1String("https://")) && url.isValid() && !url.host().isEmpty();
    if (!check.address.isEmpty() && !check.canSave)
        check.warning = check.address.startsWith(QLatin1String("https://"))
                            ? QStringLiteral("Enter a complete URL, including the host.")
                            : QStringLiteral("URL must start with https://");
    return check;
}

QString webhookDestination(const QString& typed, const QString& preset) {
    const QString word = preset == QLatin1String("discord") || preset == QLatin1String("raw") ? preset : QStringLiteral("json");
    return QStringLiteral("webhook:") + word + QLatin1Char(':') + checkWebhook(typed).address;
}

QList<QPair<QString, QString>> webhookPresetItems() {
    QList<QPair<QString, QString>> items;
    for (WebhookPreset preset : WebhookPresets::allCases()) {
        switch (preset) {
        case WebhookPreset::json:
            items.append({QStringLiteral("JSON · {\"text\": …} — Slack, Zapier, Make…"), WebhookPresets::rawValue(preset)});
            break;
        case WebhookPreset::discord:
            items.append({QStringLiteral("Discord · {\"content\": …}"), WebhookPresets::rawValue(preset)});
            break;
        case WebhookPreset::raw: items.append({QStringLiteral("Raw text body"), WebhookPresets::rawValue(preset)}); break;
        }
    }
    return items;
}

}  // namespace DestinationPicker
