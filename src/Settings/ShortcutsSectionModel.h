#pragma once

#include "Settings/SettingsSectionModel.h"

class UserDefaults;
class SettingsModel;

// The Triggers tab's "Shortcuts" rows: the capture, dictation and exclusion-override hot keys
// and how the dictate shortcut behaves (press or hold, stopping at a pause, delivering each
// pause). Hot keys register through the coordinator at once; the rest only writes settings.
class ShortcutsSectionModel : public SettingsSectionModel {
    Q_OBJECT
public:
    static inline const QString kHoldText = QStringLiteral(
        "This applies to press-to-start/press-to-stop only. Your dictate shortcut is set to hold-to-talk, where "
        "letting go already ends the session — so it does nothing until you switch back.");
    static inline const QString kAutomationOff = QStringLiteral(
        "Turn on “Run steps automatically when dictation finishes” in the Dictation pane — segments are delivered "
        "by those steps.");
    static inline const QString kNoDelivery = QStringLiteral(
        "Add a Copy or Paste step in the Dictation pane — without one there is nowhere for a segment to go, so "
        "sessions stay whole.");
    // The silences after which a segmented session ends, in seconds.
    static const QList<double>& sessionEndChoices();

    explicit ShortcutsSectionModel(SettingsModel& settings, UserDefaults& defaults, QObject* parent = nullptr);

    QList<SettingsRow> rows() const override;
    void change(const QString& id, const QVariant& value) override;

private:
    SettingsModel& m_settings;
    UserDefaults& m_defaults;
};
