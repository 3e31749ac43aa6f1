#pragma once

#include "Settings/SettingsSectionModel.h"

class UserDefaults;
class CustomActionStore;
class ActionSequenceStore;
class SettingsModel;

// The Actions tab's "Automatic Actions" rows: per kind of copied text, the action or sequence
// that runs by itself, and whether the popup still shows first. Every choice goes straight
// into the stored rules, which the coordinator reads on each copy.
class AutomaticActionsSectionModel : public SettingsSectionModel {
    Q_OBJECT
public:
    static inline const QString kDoNothing = QStringLiteral("Do nothing");
    static inline const QString kShowFirst = QStringLiteral("Always show actions first");

    explicit AutomaticActionsSectionModel(SettingsModel& settings, UserDefaults& defaults,
                                          CustomActionStore& customActions, ActionSequenceStore& sequenceStore,
                                          QObject* parent = nullptr);

    // The row ids of one kind of copy ("url", "phone", …).
    static QString ruleID(const QString& trigger) { return QStringLiteral("auto.") + trigger; }
    static QString showMenuID(const QString& trigger) { return QStringLiteral("autoMenu.") + trigger; }

    QList<SettingsRow> rows() const override;
    void change(const QString& id, const QVariant& value) override;

private:
    SettingsModel& m_settings;
    UserDefaults& m_defaults;
    CustomActionStore& m_customActions;
    ActionSequenceStore& m_sequenceStore;
};
