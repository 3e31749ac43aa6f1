#pragma once

#include "Settings/SettingsSectionModel.h"

#include <memory>

class UserDefaults;
class ClipboardHistoryStore;
class Clock;
class LastPasteRecorder;
class ClockTimer;
class SettingsModel;

// The Clipboard History tab: recording on or off, the running pause, the history hot key, the
// size and age limits, meaning search, per-kind retention and clearing. Limits go straight
// into the shared history store, so they apply without a restart.
class ClipboardHistorySectionModel : public SettingsSectionModel {
    Q_OBJECT
public:
    static inline const QString kEnabled = QStringLiteral("historyEnabled");
    static inline const QString kPause = QStringLiteral("pause");
    static inline const QString kManage = QStringLiteral("manage");
    static inline const QString kMaxItems = QStringLiteral("historyMaxItems");
    static inline const QString kMaxAge = QStringLiteral("historyMaxAgeDays");
    static inline const QString kSemantic = QStringLiteral("historySemanticSearch");
    static inline const QString kRetention = QStringLiteral("retention");
    static inline const QString kClear = QStringLiteral("clear");
    static inline const QString kClearAll = QStringLiteral("clearAll");
    static inline const QString kClearKeepPinned = QStringLiteral("clearKeepPinned");
    static inline const QString kClearCancel = QStringLiteral("clearCancel");
    static constexpr double kBannerRefreshSeconds = 60;

    explicit ClipboardHistorySectionModel(SettingsModel& settings, UserDefaults& defaults,
                                          ClipboardHistoryStore& historyStore, Clock& clock,
                                          LastPasteRecorder& lastPaste, QObject* parent = nullptr);
    ~ClipboardHistorySectionModel() override;

    // The row id of one clip kind's retention picker ("image", "url", …).
    static QString retentionID(const QString& kind) { return QStringLiteral("retention.") + kind; }

    QList<SettingsRow> rows() const override;
    void change(const QString& id, const QVariant& value) override;
    void press(const QString& id) override;
    // "Clear History…" was pressed and its question not answered yet.
    bool isClearConfirmShown() const { return m_clearConfirmShown; }
    // The banner's text is redrawn every minute while the section is on screen.
    void shown() override;
    void hidden() override;

private:
    SettingsModel& m_settings;
    UserDefaults& m_defaults;
    ClipboardHistoryStore& m_historyStore;
    Clock& m_clock;
    LastPasteRecorder& m_lastPaste;
    bool m_retentionExpanded = false;
    bool m_clearConfirmShown = false;
    std::unique_ptr<ClockTimer> m_refresh;
};
