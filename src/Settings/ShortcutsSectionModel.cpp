#include "Settings/ShortcutsSectionModel.h"

#include "Dictation/DictationActivation.h"
#include "Actions/DictationAutomation.h"
#include "Dictation/DictationPauseStop.h"
#include "Dictation/DictationSegments.h"
#include "Platform/StoredSettings.h"
#include "Settings/HotKeyPicker.h"
#include "Settings/SettingsModel.h"

namespace Key = StoredSettings::Key;

namespace {

SettingsRow caption(const QString& id, const QString& text, SettingsRow::Tone tone = SettingsRow::Tone::secondary) {
    return SettingsRow::caption(id, text, tone);
}

SettingsRow toggle(const QString& id, const QString& text, bool on) {
    return SettingsRow::make(SettingsRow::Kind::toggle, id, text, on);
}

SettingsRow secondsPicker(const QString& id, const QString& title, double value, const QList<double>& choices) {
    SettingsRow row = SettingsRow::make(SettingsRow::Kind::picker, id, title, value);
    for (double seconds : choices) row.choices.append({DictationSegments::label(seconds), seconds});
    return row;
}

}  // namespace

const QList<double>& ShortcutsSectionModel::sessionEndChoices() {
    static const QList<double> choices = {10, 15, 20, 30};
    return choices;
}

ShortcutsSectionModel::ShortcutsSectionModel(SettingsModel& settings, UserDefaults& defaults, QObject* parent)
    : SettingsSectionModel(parent), m_settings(settings), m_defaults(defaults) {
    connect(&m_settings, &SettingsModel::settingChanged, this, &SettingsSectionModel::changed);
    connect(&m_settings, &SettingsModel::stateChanged, this, &SettingsSectionModel::changed);
}

QList<SettingsRow> ShortcutsSectionModel::rows() const {
    const bool hold = DictationActivationMode::read(m_defaults) == DictationActivation::hold;
    const bool pauseStop = m_settings.table().boolSetting(Key::dictationPauseStop);
    const bool segments = m_settings.table().boolSetting(Key::dictationSegmentMode);
    QList<SettingsRow> out;

    out << HotKeyPicker::rows(m_settings, QStringLiteral("Capture screenshot region"), Key::captureHotKey, HotKeyOption::all());
    out << caption(QStringLiteral("captureCaption"),
                   QStringLiteral("Opens a crosshair over the screen and sends the capture to the Quillory popup."));
    out << HotKeyPicker::rows(m_settings, QStringLiteral("Start dictation"), Key::dictateHotKey,
                              HotKeyOption::dictateChoices());
    out << caption(QStringLiteral("dictateCaption"),
                   QStringLiteral("Streams a live on-device transcript into the popup. Audio never leaves this "
                                  "computer."));

    SettingsRow activation = SettingsRow::make(
        SettingsRow::Kind::picker, Key::dictationActivation, QStringLiteral("Dictate shortcut behavior"),
        DictationActivationMode::storedValue(hold ? DictationActivation::hold : DictationActivation::toggle));
    activation.choices = {
        {QStringLiteral("Press to start, press to stop"), DictationActivationMode::storedValue(DictationActivation::toggle)},
        {QStringLiteral("Hold to talk, release to stop"), DictationActivationMode::storedValue(DictationActivation::hold)}};
    out << activation;
    out << caption(QStringLiteral("activationHelp"),
                   DictationActivationMode::help(hold ? DictationActivation::hold : DictationActivation::toggle));

    out << toggle(Key::dictationPauseStop, QStringLiteral("Stop automatically when I stop speaking"), pauseStop);
    if (pauseStop || segments)
        out << secondsPicker(Key::dictationPauseSeconds,
                             segments ? QStringLiteral("Treat a silence this long as a pause")
                                      : QStringLiteral("Stop after a silence of"),
                             m_settings.table().realSetting(Key::dictationPauseSeconds), DictationPauseStop::choices());
    out << caption(QStringLiteral("pauseCaption"),
                   hold ? kHoldText
                        : QStringLiteral("A silence this long ends the session and does whatever stopping does — your "
                                         "post-dictation steps, or the save chooser. Quillory shows “Stopping…” for a "
                                         "moment first, so carrying on talking carries on the session. Applies to "
                                         "press-to-start/press-to-stop only, not hold-to-talk."),
                   pauseStop && hold ? SettingsRow::Tone::orange : SettingsRow::Tone::secondary);
    if (pauseStop && segments)
        out << caption(QStringLiteral("precedence"),
                       QStringLiteral("Delivering each pause takes precedence: a pause starts the next segment instead "
                                      "of stopping the session, and the silence below only decides where one segment "
                                      "ends and the next begins."),
                       SettingsRow::Tone::orange);

    out << toggle(Key::dictationSegmentMode, QStringLiteral("Deliver each pause as I go, and keep listening"), segments);
    if (segments)
        out << secondsPicker(Key::dictationSegmentEndSeconds, QStringLiteral("End the session after a silence of"),
                             m_settings.table().realSetting(Key::dictationSegmentEndSeconds), sessionEndChoices());
    out << caption(QStringLiteral("segmentCaption"),
                   hold ? kHoldText
                        : QStringLiteral("Each pause hands what you just said to the delivery steps below — Copy and "
                                         "Paste — and the microphone keeps listening, so a long dictation lands a "
                                         "paragraph at a time instead of all at the end. Steps that run a model wait "
                                         "for the end of the session, where they run on what's left. Applies to "
                                         "press-to-start/press-to-stop only, not hold-to-talk."),
                   segments && hold ? SettingsRow::Tone::orange : SettingsRow::Tone::secondary);
    if (segments) {
        out << caption(QStringLiteral("segmentPaste"),
                       QStringLiteral("Segments paste into the app you were in when you started talking, and only "
                                      "while it's still frontmost. Tab away and the text is copied instead, with the "
                                      "popup naming the app it's waiting for — Quillory never brings a window forward "
                                      "mid-sentence to type into it."));
        QString warning;
        if (!m_settings.table().boolSetting(Key::dictationAutomationEnabled)) {
            warning = kAutomationOff;
        } else {
            const auto active = DictationAutomation::activeSteps(DictationAutomation::steps(m_defaults));
            if (DictationSegments::deliverySteps(active, true).isEmpty()) warning = kNoDelivery;
        }
        if (!warning.isEmpty()) {
            SettingsRow row = caption(QStringLiteral("segmentWarning"), warning, SettingsRow::Tone::orange);
            row.symbol = QStringLiteral("exclamationmark.triangle");
            out << row;
        }
    }

    out << HotKeyPicker::rows(m_settings, QStringLiteral("Temporarily enable an excluded app"), Key::overrideHotKey,
                              HotKeyOption::all());
    out << caption(QStringLiteral("overrideCaption"),
                   QStringLiteral("Press this while in an Excluded App (like Emacs) to show the Quillory popup there "
                                  "until you press it again or quit. A dot on the tray icon shows when an override "
                                  "is active."));
    return out;
}

void ShortcutsSectionModel::change(const QString& id, const QVariant& value) {
    const SettingsModel::Callbacks& callbacks = m_settings.callbacks();
    if (id == Key::captureHotKey) HotKeyPicker::choose(m_settings, id, callbacks.onHotKeyChange, value.toString());
    else if (id == Key::dictateHotKey) HotKeyPicker::choose(m_settings, id, callbacks.onDictateHotKeyChange, value.toString());
    else if (id == Key::overrideHotKey)
        HotKeyPicker::choose(m_settings, id, callbacks.onOverrideHotKeyChange, value.toString());
    else if (id == Key::dictationActivation) m_settings.table().setSetting(id, value.toString());
    else if (id == Key::dictationPauseStop || id == Key::dictationSegmentMode) m_settings.table().setSetting(id, value.toBool());
    else if (id == Key::dictationPauseSeconds || id == Key::dictationSegmentEndSeconds)
        m_settings.table().setSetting(id, value.toDouble());
}
