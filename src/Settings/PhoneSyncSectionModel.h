#pragma once

#include "Actions/TextAction.h"
#include "Settings/SettingsSectionModel.h"

#include <QList>
#include <QString>

#include <optional>

class CloudFolder;
class SettingsModel;

// The iPhone Sync tab: the hand-off switch (shown off: there is no Universal Clipboard here),
// the synced folder ("~/Quillory Sync") and the one action run on text from the phone. It
// brings its own headers.
class PhoneSyncSectionModel : public SettingsSectionModel {
    Q_OBJECT
public:
    static inline const QString kHandoff = QStringLiteral("phoneHandoffEnabled");
    static inline const QString kSync = QStringLiteral("phoneSyncEnabled");
    static inline const QString kAction = QStringLiteral("phoneSyncAutoActionID");
    static inline const QString kOpenFolder = QStringLiteral("openFolder");
    static inline const QString kHowTo = QStringLiteral("howTo");
    static inline const QString kCantRun = QStringLiteral(" (can’t run)");
    static inline const QString kProblem = QStringLiteral("folderProblem");
    // Follows the reason why sync stopped.
    static inline const QString kProblemAdvice =
        QStringLiteral(" Put a folder of your own there, then turn the switch off and on again.");

    explicit PhoneSyncSectionModel(SettingsModel& settings, CloudFolder& cloudFolder, QObject* parent = nullptr);

    // Why the stored action cannot run on text from the phone (gone, or blocked), shown as the
    // picker's last choice; nothing when it can run.
    struct StaleChoice {
        QString label;
        QString reason;
        bool operator==(const StaleChoice&) const = default;
    };
    static std::optional<StaleChoice> staleChoice(const QList<TextAction>& actions, const QString& actionID);

    QList<SettingsRow> rows() const override;
    void change(const QString& id, const QVariant& value) override;
    void press(const QString& id) override;

private:
    SettingsModel& m_settings;
    CloudFolder& m_cloudFolder;
    bool m_howToExpanded = false;
};
