#include "Settings/TriggersSectionModel.h"

#include "Dictation/DictationSegments.h"
#include "Platform/KeyLabel.h"
#include "Popup/PopupTiming.h"
#include "Settings/SettingsModel.h"

namespace {

SettingsRow caption(const QString& id, const QString& text, SettingsRow::Tone tone = SettingsRow::Tone::secondary) {
    return SettingsRow::caption(id, text, tone);
}

SettingsRow shortcutPicker(const QString& id, const QString& title, const QString& value, const QStringList& ids) {
    SettingsRow row = SettingsRow::make(SettingsRow::Kind::picker, id, title, value);
    row.choices.append({QStringLiteral("Off"), QStringLiteral("off")});
    for (const QString& keyID : ids) row.choices.append({KeyLabel::label(keyID), keyID});
    return row;
}

}  // namespace

TriggersSectionModel::TriggersSectionModel(SettingsModel& view, QObject* parent) : SettingsSectionModel(parent), m_settings(view) {
    connect(&m_settings, &SettingsModel::settingChanged, this, &SettingsSectionModel::changed);
}

void TriggersSectionModel::appendAccessibility(QList<SettingsRow>& rows, const QString& where, const QString& note) const {
    // Asked at every drawing: the notes go the next time the section is drawn after trust came.
    if (m_settings.isAccessibilityTrusted()) return;
    rows.append(SettingsRow::make(SettingsRow::Kind::button, QStringLiteral("grant.") + where, kGrant));
    rows.append(caption(QStringLiteral("grantNote.") + where, note, SettingsRow::Tone::red));
    if (!m_grantAnswer.isEmpty()) rows.append(caption(QStringLiteral("grantAnswer.") + where, m_grantAnswer));
}

QList<SettingsRow> TriggersSectionModel::rows() const {
    QList<SettingsRow> out;
    const QString copy = m_settings.table().stringSetting(kCopy);
    out.append(shortcutPicker(kCopy, QStringLiteral("Show actions popup on"), copy,
                              {QStringLiteral("cmd-c"), QStringLiteral("opt-c"), QStringLiteral("ctrl-c")}));
    if (copy == QLatin1String("cmd-c")) {
        out.append(caption(QStringLiteral("copyCaption"),
                           QStringLiteral("The actions popup appears whenever you copy. No extra permission needed.")));
    } else if (copy != QLatin1String("off")) {
        out.append(caption(QStringLiteral("copyCaption"),
                           QStringLiteral("This shortcut copies the selection and shows actions; %1 stays the normal "
                                          "system copy. Requires the X server’s XTEST and RECORD extensions.")
                               .arg(KeyLabel::label(QStringLiteral("cmd-c")))));
        appendAccessibility(out, QStringLiteral("copy"),
                            QStringLiteral("Needs the X server’s XTEST and RECORD extensions to copy on your shortcut "
                                           "— this display doesn’t offer them."));
    }

    SettingsRow stay =
        SettingsRow::make(SettingsRow::Kind::picker, kStay, QStringLiteral("Popup stays up for"), m_settings.table().realSetting(kStay));
    for (double seconds : PopupTiming::choices()) stay.choices.append({DictationSegments::label(seconds), seconds});
    out.append(stay);
    out.append(caption(QStringLiteral("stayCaption"),
                       QStringLiteral("How long the actions popup waits before dismissing itself when you don’t use "
                                      "it. Hovering or the arrow keys keep it open; results and errors have their own "
                                      "timing.")));

    const QString paste = m_settings.table().stringSetting(kPaste);
    out.append(shortcutPicker(kPaste, QStringLiteral("Open clipboard history on"), paste,
                              {QStringLiteral("cmd-v"), QStringLiteral("opt-v"), QStringLiteral("ctrl-v")}));
    if (paste != QLatin1String("off")) {
        const QString pasteKey = KeyLabel::label(QStringLiteral("cmd-v"));
        if (paste == QLatin1String("cmd-v"))
            out.append(caption(QStringLiteral("pasteCaption"),
                               QStringLiteral("%1 opens your clipboard history instead of pasting. Press %1 again to "
                                              "paste normally; Esc closes the history. If you don’t pick anything, it "
                                              "pastes your newest clip after 2 seconds. Requires the X server’s XTEST "
                                              "and RECORD extensions.")
                                   .arg(pasteKey)));
        else
            out.append(caption(QStringLiteral("pasteCaption"),
                               QStringLiteral("This shortcut opens your clipboard history; %1 stays the normal system "
                                              "paste. If you don’t pick anything, it pastes your newest clip after 2 "
                                              "seconds. %2 opens history any time too. Requires the X server’s XTEST "
                                              "and RECORD extensions.")
                                   .arg(pasteKey, KeyLabel::label(QStringLiteral("cmd-shift-v")))));
        appendAccessibility(out, QStringLiteral("paste"),
                            QStringLiteral("Needs the X server’s XTEST and RECORD extensions to intercept the paste "
                                           "key — this display doesn’t offer them."));
    }

    const SettingsRow pick = SettingsRow::make(SettingsRow::Kind::toggle, kPick,
                                               QStringLiteral("Open clipboard history when I type “/pick”"),
                                               m_settings.table().boolSetting(kPick));
    out.append(pick);
    if (pick.value.toBool()) {
        out.append(caption(QStringLiteral("pickCaption"),
                           QStringLiteral("Type “/pick” in any text field to open clipboard history — the “/pick” is "
                                          "removed and your chosen clip is pasted in its place. Works in most native "
                                          "text fields (not password fields). Requires the X server’s XTEST and RECORD extensions.")));
        appendAccessibility(out, QStringLiteral("pick"),
                            QStringLiteral("Needs the X server’s XTEST and RECORD extensions to watch typing — this "
                                           "display doesn’t offer them."));
    }
    return out;
}

void TriggersSectionModel::change(const QString& id, const QVariant& value) {
    if (m_settings.table().setting(id) == value) return;  // the same entry picked again
    if (id == kStay) {
        // The popup reads the stay time each time it shows.
        m_settings.table().setSetting(kStay, value.toDouble());
        return;
    }
    if (id == kCopy || id == kPaste) m_settings.table().setSetting(id, value.toString());
    else if (id == kPick) m_settings.table().setSetting(id, value.toBool());
    else return;
    Q_EMIT m_settings.triggersChanged();
}

void TriggersSectionModel::press(const QString& id) {
    if (!id.startsWith(QLatin1String("grant."))) return;
    m_grantAnswer = m_settings.requestAccessibility();
    Q_EMIT changed();
}
