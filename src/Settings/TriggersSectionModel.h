#pragma once

#include "Settings/SettingsSectionModel.h"

class SettingsModel;

// The Triggers tab's "Triggers" rows: what shows the actions popup after a copy, how long it
// stays, what opens the history picker on paste, and the typed "/pick". Trigger changes tell
// the coordinator, which re-arms its key interception.
class TriggersSectionModel : public SettingsSectionModel {
    Q_OBJECT
public:
    static inline const QString kCopy = QStringLiteral("actionsCopyShortcut");
    static inline const QString kStay = QStringLiteral("popupStaySeconds");
    static inline const QString kPaste = QStringLiteral("historyPasteShortcut");
    static inline const QString kPick = QStringLiteral("pickTextTriggerEnabled");
    static inline const QString kGrant = QStringLiteral("Check Keyboard Access…");

    explicit TriggersSectionModel(SettingsModel& view, QObject* parent = nullptr);

    QList<SettingsRow> rows() const override;
    void change(const QString& id, const QVariant& value) override;
    void press(const QString& id) override;

private:
    void appendAccessibility(QList<SettingsRow>& rows, const QString& where, const QString& note) const;

    SettingsModel& m_settings;
    // What the last "Check Keyboard Access…" answered, shown under the buttons.
    QString m_grantAnswer;
};
