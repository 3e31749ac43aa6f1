#include "Settings/ClipboardHistorySectionModel.h"

#include "Clipboard/ClipKind.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/HistoryRetention.h"
#include "Clipboard/LastPasteRecorder.h"
#include "Clipboard/RetentionPeriod.h"
#include "HotKeys/HotKeyOption.h"
#include "Providers/OllamaProvider.h"
#include "Base/Clock.h"
#include "Settings/HotKeyPicker.h"
#include "Settings/SettingsModel.h"

namespace {

const QString kHistoryHotKey = QStringLiteral("historyHotKey");

SettingsRow caption(const QString& id, const QString& text) { return SettingsRow::caption(id, text); }

QString periodLabel(RetentionPeriod period) {
    switch (period) {
    case RetentionPeriod::forever: return QStringLiteral("Forever");
    case RetentionPeriod::month: return QStringLiteral("1 month");
    case RetentionPeriod::week: return QStringLiteral("1 week");
    case RetentionPeriod::day: return QStringLiteral("1 day");
    case RetentionPeriod::never: return QStringLiteral("Don’t keep");
    }
    return {};
}

}  // namespace

ClipboardHistorySectionModel::ClipboardHistorySectionModel(SettingsModel& settings, UserDefaults& defaults,
                                                           ClipboardHistoryStore& historyStore, Clock& clock,
                                                           LastPasteRecorder& lastPaste, QObject* parent)
    : SettingsSectionModel(parent),
      m_settings(settings),
      m_defaults(defaults),
      m_historyStore(historyStore),
      m_clock(clock),
      m_lastPaste(lastPaste) {
    connect(&m_settings, &SettingsModel::settingChanged, this, &SettingsSectionModel::changed);
    connect(&m_settings, &SettingsModel::stateChanged, this, &SettingsSectionModel::changed);
    connect(&m_historyStore, &ClipboardHistoryStore::pauseChanged, this, &SettingsSectionModel::changed);
}

ClipboardHistorySectionModel::~ClipboardHistorySectionModel() = default;

void ClipboardHistorySectionModel::shown() {
    m_refresh = m_clock.repeating(kBannerRefreshSeconds, [this] {
        const auto& pause = m_historyStore.pause();
        if (pause && pause->isInForce(m_clock.now())) Q_EMIT changed();
    });
}

void ClipboardHistorySectionModel::hidden() { m_refresh.reset(); }

QList<SettingsRow> ClipboardHistorySectionModel::rows() const {
    QList<SettingsRow> out;
    const SettingsRow enabled = SettingsRow::make(SettingsRow::Kind::toggle, kEnabled,
                                                  QStringLiteral("Remember clipboard history"), m_settings.table().boolSetting(kEnabled));
    out << enabled;
    if (!enabled.value.toBool()) return out;

    ClipboardHistoryStore& store = m_historyStore;
    const QDateTime now = m_clock.now();
    if (store.pause() && store.pause()->isInForce(now)) {
        SettingsRow banner = SettingsRow::make(SettingsRow::Kind::banner, kPause, store.pause()->bannerDescription(now));
        banner.symbol = QStringLiteral("pause.circle.fill");
        banner.tone = SettingsRow::Tone::orange;
        banner.detail = QStringLiteral("Resume");
        out << banner;
    }

    out << SettingsRow::make(SettingsRow::Kind::button, kManage, QStringLiteral("Manage History…"));

    out << HotKeyPicker::rows(m_settings, QStringLiteral("Open history with"), kHistoryHotKey, HotKeyOption::all());

    const qint64 maxItems = m_settings.table().intSetting(kMaxItems);
    SettingsRow stepper = SettingsRow::make(SettingsRow::Kind::stepper, kMaxItems,
                                            QStringLiteral("Keep up to %1 items").arg(maxItems), int(maxItems));
    stepper.minimum = 20;
    stepper.maximum = 1000;
    stepper.step = 20;
    out << stepper;

    SettingsRow age = SettingsRow::make(SettingsRow::Kind::picker, kMaxAge, QStringLiteral("Forget items older than"),
                                        m_settings.table().intSetting(kMaxAge));
    age.choices = {{QStringLiteral("Never"), qint64(0)},
                   {QStringLiteral("1 day"), qint64(1)},
                   {QStringLiteral("1 week"), qint64(7)},
                   {QStringLiteral("30 days"), qint64(30)}};
    out << age;

    const SettingsRow semantic = SettingsRow::make(SettingsRow::Kind::toggle, kSemantic,
                                                   QStringLiteral("Search history by meaning"), m_settings.table().boolSetting(kSemantic));
    out << semantic;
    if (semantic.value.toBool()) {
        // The server may be another machine: then the clips go there.
        const std::optional<QString> remote = OllamaProvider::remoteHost(m_defaults);
        out << caption(QStringLiteral("semanticCaption"),
                       QStringLiteral("History search ranks by what clips mean, not just the words in them — “wifi "
                                      "password” can find “WPA2 PSK: …”. Screenshots match by the text in them. Exact "
                                      "matches still rank first. Uses the “nomic-embed-text” model of your Ollama "
                                      "server; ") +
                           (remote ? QStringLiteral("clips are sent to %1 to be indexed.").arg(*remote)
                                   : QStringLiteral("nothing leaves this computer.")));
    }

    out << SettingsRow::make(SettingsRow::Kind::disclosure, kRetention, QStringLiteral("Keep by content type"),
                             m_retentionExpanded);
    if (m_retentionExpanded) {
        out << caption(QStringLiteral("retentionCaption"),
                       QStringLiteral("Override how long each type of clip is remembered. “Don’t keep” stops new clips "
                                      "of that type from being saved and removes the ones already in history."));
        QList<SettingsChoice> periods{{QStringLiteral("Use setting above"), QString()}};
        bool first = true;
        for (RetentionPeriod period : RetentionPeriod::allCases()) {
            periods.append({periodLabel(period), period.rawValue(), first});
            first = false;
        }
        for (ClipKind kind : ClipKind::allCases()) {
            SettingsRow picker = SettingsRow::make(SettingsRow::Kind::picker, retentionID(kind.rawValue()),
                                                   kind.settingsLabel(), m_settings.choices().retentionRules().value(kind.rawValue()));
            picker.choices = periods;
            picker.indent = 12;
            out << picker;
        }
    }

    SettingsRow clear = SettingsRow::make(SettingsRow::Kind::button, kClear, QStringLiteral("Clear History…"));
    clear.destructive = true;
    clear.confirmation = SettingsConfirmation{QStringLiteral("Clear clipboard history?"),
                                              {{QStringLiteral("Clear All"), kClearAll, true, false},
                                               {QStringLiteral("Clear but Keep Pinned"), kClearKeepPinned, true, false},
                                               {QStringLiteral("Cancel"), kClearCancel, false, true}}};
    out << clear;
    out << caption(QStringLiteral("pinnedCaption"),
                   QStringLiteral("Pinned items are kept regardless of the limits above. Passwords and copies from "
                                  "Excluded Apps are never stored."));
    return out;
}

void ClipboardHistorySectionModel::change(const QString& id, const QVariant& value) {
    ClipboardHistoryStore& store = m_historyStore;
    if (id == kEnabled) {
        const bool on = value.toBool();
        if (on == m_settings.table().boolSetting(kEnabled)) return;
        m_settings.table().setSetting(kEnabled, on);
        store.setEnabled(on);
        if (on) store.resume();
        Q_EMIT m_settings.historySettingsChanged();
    } else if (id == kHistoryHotKey) {
        HotKeyPicker::choose(m_settings, id, m_settings.callbacks().onHistoryHotKeyChange, value.toString());
    } else if (id == kMaxItems) {
        const int items = std::clamp(value.toInt(), 20, 1000);
        m_settings.table().setSetting(kMaxItems, qint64(items));
        store.setMaxItems(items);
    } else if (id == kMaxAge) {
        const qint64 days = value.toLongLong();
        m_settings.table().setSetting(kMaxAge, days);
        store.setMaxAgeDays(days >= 1 ? std::optional<int>(int(days)) : std::nullopt);
    } else if (id == kSemantic) {
        // The meaning search watches this setting itself and reconciles once it is started.
        m_settings.table().setSetting(kSemantic, value.toBool());
    } else if (id == kRetention) {
        m_retentionExpanded = value.toBool();
        Q_EMIT changed();
    } else if (id.startsWith(QLatin1String("retention."))) {
        const auto kind = ClipKind::fromRawValue(id.mid(QStringLiteral("retention.").size()));
        if (!kind) return;
        const QString raw = value.toString();
        const auto period = RetentionPeriod::fromRawValue(raw);
        m_settings.choices().setRetentionRule(kind->rawValue(), period ? std::optional<QString>(raw) : std::nullopt);
        HistoryRetention::set(period, *kind, m_defaults);
        store.setRetention(HistoryRetention::load(m_defaults));
        Q_EMIT changed();
    }
}

void ClipboardHistorySectionModel::press(const QString& id) {
    ClipboardHistoryStore& store = m_historyStore;
    if (id == kPause) {
        store.resume();
    } else if (id == kManage) {
        Q_EMIT m_settings.manageHistoryRequested();
    } else if (id == kClear) {
        m_clearConfirmShown = true;
    } else if (id == kClearAll || id == kClearKeepPinned) {
        m_clearConfirmShown = false;
        store.clear(id == kClearKeepPinned);
        m_lastPaste.clear();
        Q_EMIT changed();
    } else if (id == kClearCancel) {
        m_clearConfirmShown = false;
    }
}
