// The Triggers and Shortcuts rows of the Triggers tab: captions, the Accessibility blocks, one
// coordinator call per trigger change, and the dictation rows that follow their switches.
#include "Settings/SettingsFixture.h"

#include "Settings/ShortcutsSectionModel.h"
#include "Settings/TriggersSectionModel.h"

#include <gtest/gtest.h>

using settings_test::SettingsFixture;

namespace {

QStringList ids(const SettingsSectionModel& section) {
    QStringList out;
    for (const SettingsRow& row : section.rows()) out << row.id;
    return out;
}

class TriggersSectionModelTest : public ::testing::Test, protected SettingsFixture {
protected:
    SettingsModel::Environment env(bool trusted) {
        SettingsModel::Environment e = environment();
        e.accessibilityTrusted = [trusted] { return trusted; };
        e.requestAccessibility = [] { return QStringLiteral("the X server lacks XTEST"); };
        return e;
    }
};

TEST_F(TriggersSectionModelTest, TheDefaults) {
    SettingsModel view({}, env(false));
    TriggersSectionModel section(view);
    EXPECT_EQ(ids(section), (QStringList{"actionsCopyShortcut", "copyCaption", "popupStaySeconds", "stayCaption",
                                         "historyPasteShortcut", "pickTextTriggerEnabled"}));
    EXPECT_EQ(section.row("copyCaption")->text,
              "The actions popup appears whenever you copy. No extra permission needed.");
    EXPECT_EQ(section.row("actionsCopyShortcut")->selectedLabel(), "Ctrl+C");
    EXPECT_EQ(section.row("popupStaySeconds")->selectedLabel(), "2.5 seconds");
    EXPECT_EQ(section.row("historyPasteShortcut")->selectedLabel(), "Off");
    QStringList stay;
    const SettingsRow stayRow = *section.row("popupStaySeconds");
    for (const SettingsChoice& c : stayRow.choices) stay << c.label;
    EXPECT_EQ(stay, (QStringList{"1 second", "1.5 seconds", "2.5 seconds", "4 seconds", "6 seconds", "10 seconds"}));
    QStringList copy;
    const SettingsRow copyRow = *section.row("actionsCopyShortcut");
    for (const SettingsChoice& c : copyRow.choices) copy << c.label;
    EXPECT_EQ(copy, (QStringList{"Off", "Ctrl+C", "Alt+C", "Super+C"}));
}

TEST_F(TriggersSectionModelTest, CaptionsAndAccessibilityBlocksFollowTheChoices) {
    struct Case {
        const char* key;
        QVariant value;
        bool trusted;
        QStringList expected;  // ids after the row itself, up to the next control
        const char* captionStart;
    };
    const QString paste = "historyPasteShortcut", pick = "pickTextTriggerEnabled";
    const Case cases[] = {
        {"actionsCopyShortcut", "opt-c", false, {"copyCaption", "grant.copy", "grantNote.copy"}, "This shortcut copies"},
        {"actionsCopyShortcut", "opt-c", true, {"copyCaption"}, "This shortcut copies"},
        {"actionsCopyShortcut", "off", false, {}, nullptr},
        {"historyPasteShortcut", "cmd-v", false, {"pasteCaption", "grant.paste", "grantNote.paste"}, "Ctrl+V opens"},
        {"historyPasteShortcut", "ctrl-v", false, {"pasteCaption", "grant.paste", "grantNote.paste"},
         "This shortcut opens your clipboard history; Ctrl+V stays"},
        {"historyPasteShortcut", "ctrl-v", true, {"pasteCaption"}, "This shortcut opens"},
        {"pickTextTriggerEnabled", true, false, {"pickCaption", "grant.pick", "grantNote.pick"}, "Type “/pick”"},
        {"pickTextTriggerEnabled", false, false, {}, nullptr},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.key) + "=" + c.value.toString().toStdString();
        defaults.set(QString::fromLatin1(c.key), c.value);
        SettingsModel view({}, env(c.trusted));
        TriggersSectionModel section(view);
        const QStringList all = ids(section);
        const qsizetype at = all.indexOf(QString::fromLatin1(c.key));
        ASSERT_GE(at, 0) << label;
        QStringList after;
        for (qsizetype i = at + 1; i < all.size(); ++i) {
            if (all[i] == "popupStaySeconds" || all[i] == paste || all[i] == pick) break;
            after << all[i];
        }
        EXPECT_EQ(after, c.expected) << label;
        if (c.captionStart) {
            const QString captionID = after.first();
            EXPECT_TRUE(section.row(captionID)->text.startsWith(QString::fromUtf8(c.captionStart))) << label;
        }
        for (const QString& id : after)
            if (id.startsWith("grantNote.")) {
                EXPECT_EQ(section.row(id)->tone, SettingsRow::Tone::red) << label;
            }
        defaults.remove(QString::fromLatin1(c.key));
    }
}

// The paste captions say what the keys do: the shortcut again pastes, Escape only closes, and
// a picker left alone pastes the newest clip.
TEST_F(TriggersSectionModelTest, PasteCaptionsTellWhatTheKeysDo) {
    const QString paste = QStringLiteral("historyPasteShortcut");
    for (const char* value : {"cmd-v", "opt-v", "ctrl-v"}) {
        defaults.set(paste, QString::fromLatin1(value));
        SettingsModel view({}, env(true));
        TriggersSectionModel section(view);
        const QString text = section.row(QStringLiteral("pasteCaption"))->text;
        EXPECT_TRUE(text.contains(QStringLiteral("it pastes your newest clip after 2 seconds"))) << value;
        EXPECT_FALSE(text.contains(QStringLiteral("Esc to paste"))) << value;
        if (QLatin1String(value) == QLatin1String("cmd-v"))
            EXPECT_TRUE(text.contains(QStringLiteral("Press Ctrl+V again to paste normally; Esc closes the history")));
    }
    defaults.remove(paste);
}

TEST_F(TriggersSectionModelTest, EachTriggerChangeTellsTheCoordinatorOnceAndTheStayTimeNothing) {
    int calls = 0;
    SettingsModel view(SettingsModel::Callbacks{}, env(false));
    QObject::connect(&view, &SettingsModel::triggersChanged, [&] { ++calls; });
    TriggersSectionModel section(view);
    section.change("actionsCopyShortcut", QStringLiteral("opt-c"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(defaults.string("actionsCopyShortcut").value_or(QString()), "opt-c");
    section.change("historyPasteShortcut", QStringLiteral("cmd-v"));
    section.change("pickTextTriggerEnabled", true);
    EXPECT_EQ(calls, 3);
    section.change("popupStaySeconds", 6.0);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(defaults.real("popupStaySeconds"), 6.0);
    section.change("actionsCopyShortcut", QStringLiteral("opt-c"));
    EXPECT_EQ(calls, 3) << "picking the same entry again changes nothing";

    // The grant button shows what asking answered: there is nothing to grant on this desktop.
    section.press("grant.copy");
    EXPECT_EQ(section.row("grantAnswer.copy")->text, "the X server lacks XTEST");
}

TEST_F(TriggersSectionModelTest, ShortcutRowsFollowTheDictationSwitches) {
    struct Case {
        QString activation;
        bool pauseStop;
        bool segments;
        bool automation;
        QStringList steps;  // stored "dictationAutomationSteps"; empty: none stored
        QString pickerTitle;  // empty: no pause-length picker
        bool precedence;
        SettingsRow::Tone pauseTone;
        SettingsRow::Tone segmentTone;
        QString warning;
    };
    using Tone = SettingsRow::Tone;
    const Case cases[] = {
        {"toggle", false, false, false, {}, "", false, Tone::secondary, Tone::secondary, ""},
        {"toggle", false, true, true, {}, "Treat a silence this long as a pause", false, Tone::secondary,
         Tone::secondary, ""},
        {"toggle", true, true, true, {}, "Treat a silence this long as a pause", true, Tone::secondary,
         Tone::secondary, ""},
        {"toggle", true, false, false, {}, "Stop after a silence of", false, Tone::secondary, Tone::secondary, ""},
        {"hold", false, false, false, {}, "", false, Tone::secondary, Tone::secondary, ""},
        {"hold", true, false, false, {}, "Stop after a silence of", false, Tone::orange, Tone::secondary, ""},
        {"hold", false, true, true, {}, "Treat a silence this long as a pause", false, Tone::secondary,
         Tone::orange, ""},
        {"toggle", false, true, false, {}, "Treat a silence this long as a pause", false, Tone::secondary,
         Tone::secondary, ShortcutsSectionModel::kAutomationOff},
        {"toggle", false, true, true, {"action:fix", "off:copy"},
         "Treat a silence this long as a pause", false, Tone::secondary, Tone::secondary, ShortcutsSectionModel::kNoDelivery},
    };
    for (const Case& c : cases) {
        const std::string label = c.activation.toStdString() + (c.pauseStop ? " pause" : "") +
                                  (c.segments ? " segments" : "") + (c.automation ? " automation" : "") +
                                  (c.steps.isEmpty() ? "" : " steps");
        defaults.set("dictationActivation", c.activation);
        defaults.set("dictationPauseStop", c.pauseStop);
        defaults.set("dictationSegmentMode", c.segments);
        defaults.set("dictationAutomationEnabled", c.automation);
        if (!c.steps.isEmpty()) defaults.set("dictationAutomationSteps", c.steps);
        else defaults.remove("dictationAutomationSteps");
        SettingsModel view({}, environment());
        ShortcutsSectionModel section(view, defaults);
        const auto picker = section.row("dictationPauseSeconds");
        EXPECT_EQ(picker ? picker->text : QString(), c.pickerTitle) << label;
        EXPECT_EQ(section.row("precedence").has_value(), c.precedence) << label;
        EXPECT_EQ(section.row("dictationSegmentEndSeconds").has_value(), c.segments) << label;
        EXPECT_EQ(section.row("segmentPaste").has_value(), c.segments) << label;
        EXPECT_EQ(section.row("pauseCaption")->tone, c.pauseTone) << label;
        EXPECT_EQ(section.row("segmentCaption")->tone, c.segmentTone) << label;
        EXPECT_EQ(section.row("pauseCaption")->text == ShortcutsSectionModel::kHoldText, c.activation == "hold") << label;
        const auto warning = section.row("segmentWarning");
        EXPECT_EQ(warning ? warning->text : QString(), c.warning) << label;
    }
    // The numeric pickers store the number itself.
    SettingsModel view({}, environment());
    ShortcutsSectionModel section(view, defaults);
    section.change("dictationSegmentEndSeconds", 20.0);
    EXPECT_EQ(defaults.real("dictationSegmentEndSeconds"), 20.0);
    section.change("dictationActivation", QStringLiteral("hold"));
    EXPECT_EQ(defaults.string("dictationActivation").value_or(QString()), "hold");
}

}  // namespace
