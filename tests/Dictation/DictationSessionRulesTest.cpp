#include "Dictation/DictationActivation.h"
#include "Actions/DictationAutomation.h"
#include "Dictation/DictationHoldPolicy.h"
#include "Dictation/DictationSegments.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Outcome = DictationHoldPolicy::Outcome;
using DictationAutomation::Step;

TEST(DictationHoldPolicy, PressesAndReleases) {
    struct Event {
        bool press;
        DictationActivation mode;
        bool active;
        double at;
        Outcome expected;
    };
    constexpr auto H = DictationActivation::hold;
    constexpr auto T = DictationActivation::toggle;
    const std::vector<std::pair<const char*, std::vector<Event>>> cases{
        {"hold then release after half a second", {{true, H, false, 10.0, Outcome::start}, {false, H, true, 10.5, Outcome::stop}}},
        {"a quick tap latches; the next press stops",
         {{true, H, false, 10.0, Outcome::start},
          {false, H, true, 10.2, Outcome::latch},
          {true, H, true, 20.0, Outcome::stop},
          {false, H, true, 20.1, Outcome::ignore}}},
        {"exactly the threshold stops", {{true, H, false, 0.0, Outcome::start}, {false, H, true, 0.35, Outcome::stop}}},
        {"key repeats while held",
         {{true, H, false, 10.0, Outcome::start},
          {true, H, true, 10.1, Outcome::ignore},
          {true, H, true, 10.2, Outcome::ignore},
          {false, H, true, 10.3, Outcome::latch}}},  // measured from the first press
        {"the session ended by itself before the release",
         {{true, H, false, 10.0, Outcome::start}, {false, H, false, 11.0, Outcome::ignore}}},
        {"toggle", {{true, T, false, 1, Outcome::start}, {false, T, true, 2, Outcome::ignore},
                    {true, T, true, 3, Outcome::stop}, {false, T, false, 4, Outcome::ignore}}},
        {"hold switched to toggle while the key is down",
         {{true, H, false, 10.0, Outcome::start}, {false, T, true, 11.0, Outcome::ignore}, {false, H, true, 12.0, Outcome::ignore}}},
    };
    for (const auto& [name, events] : cases) {
        DictationHoldPolicy policy;
        for (size_t i = 0; i < events.size(); ++i) {
            const Event& e = events[i];
            const Outcome got = e.press ? policy.press(e.mode, e.active, e.at) : policy.release(e.mode, e.active, e.at);
            EXPECT_EQ(got, e.expected) << name << ", event " << i;
        }
        EXPECT_FALSE(policy.pressedAt()) << name;
    }
}

TEST(DictationActivation, StoredModeAndHelp) {
    UserDefaults d;
    EXPECT_EQ(DictationActivationMode::read(d), DictationActivation::toggle);
    d.set(DictationActivationMode::kKey, 1);
    EXPECT_EQ(DictationActivationMode::read(d), DictationActivation::toggle);
    d.set(DictationActivationMode::kKey, QStringLiteral("hold"));
    EXPECT_EQ(DictationActivationMode::read(d), DictationActivation::hold);
    EXPECT_EQ(DictationActivationMode::help(DictationActivation::hold),
              "Hold the shortcut down while you speak, and release to stop. A quick tap (under 350 ms) keeps recording "
              "instead — press the shortcut again to stop that one — so a brush of the key can't leave you with an "
              "empty transcript.");
    EXPECT_EQ(DictationActivationMode::help(DictationActivation::toggle),
              "Press the shortcut to start recording, press it again to stop and choose where the transcript goes.");
}

TEST(DictationAutomation, StoredSteps) {
    using DictationAutomation::ConfiguredStep;
    struct Case {
        QStringList stored;
        QList<ConfiguredStep> expected;
    };
    const std::vector<Case> cases{
        {{"copy", "off:paste", "action:fix"}, {{Step::copy(), true}, {Step::paste(), false}, {Step::action("fix"), true}}},
        {{"  paste  ", "off: copy"}, {{Step::paste(), true}, {Step::copy(), false}}},
        {{"action:", "Copy", "OFF:copy", "share"}, {}},
        {{"action: spaced id"}, {{Step::action(" spaced id"), true}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DictationAutomation::decode(c.stored), c.expected) << c.stored.join('|').toStdString();
    }
    UserDefaults d;
    const QList<ConfiguredStep> defaults{{Step::copy(), true}, {Step::action("fix"), true}, {Step::paste(), true}};
    EXPECT_EQ(DictationAutomation::steps(d), defaults);
    EXPECT_EQ(DictationAutomation::decode(DictationAutomation::encode(defaults)), defaults);
    EXPECT_EQ(DictationAutomation::encode({{Step::paste(), false}, {Step::action("x"), false}}), (QStringList{"off:paste", "off:action:x"}));
    d.set(DictationAutomation::kStepsKey, QStringList{});
    EXPECT_TRUE(DictationAutomation::steps(d).isEmpty());
    EXPECT_EQ(DictationAutomation::activeSteps(DictationAutomation::decode({"copy", "off:paste", "action:fix"})),
              (QList<Step>{Step::copy(), Step::action("fix")}));
}

TEST(DictationSegments, Rules) {
    UserDefaults d;
    d.set(DictationSegments::kModeKey, true);
    d.set(DictationSegments::kAutomationKey, true);
    EXPECT_TRUE(DictationSegments::isActive(d));  // the default steps: copy, fix, paste
    d.set(DictationAutomation::kStepsKey, QStringList{"action:fix", "off:copy"});
    EXPECT_FALSE(DictationSegments::isActive(d));  // only an action is on
    d.set(DictationAutomation::kStepsKey, QStringList{"paste"});
    EXPECT_TRUE(DictationSegments::isActive(d));
    d.set(DictationSegments::kAutomationKey, false);
    EXPECT_FALSE(DictationSegments::isActive(d));

    const std::vector<std::pair<QVariant, double>> ends{
        {QVariant(), 15}, {5, 10}, {45, 30}, {22.5, 22.5}, {QStringLiteral("20"), 15},
        {std::numeric_limits<double>::infinity(), 15}, {std::nan(""), 15}};
    for (const auto& [stored, expected] : ends) {
        UserDefaults e;
        if (stored.isValid()) e.set(DictationSegments::kEndKey, stored);
        EXPECT_EQ(DictationSegments::sessionEnd(e), expected) << stored.toString().toStdString();
    }

    EXPECT_FALSE(DictationSegments::mayPaste(QString(), QString()));
    EXPECT_FALSE(DictationSegments::mayPaste(QStringLiteral("org.gnome.TextEditor"), std::nullopt));
    EXPECT_FALSE(DictationSegments::mayPaste(std::nullopt, std::nullopt));
    EXPECT_FALSE(DictationSegments::mayPaste(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("org.gnome.texteditor")));
    EXPECT_TRUE(DictationSegments::mayPaste(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("org.gnome.TextEditor")));

    const QList<Step> cfp{Step::copy(), Step::action("fix"), Step::paste()};
    EXPECT_EQ(DictationSegments::deliverySteps(cfp, true), (QList<Step>{Step::copy(), Step::paste()}));
    EXPECT_EQ(DictationSegments::deliverySteps(cfp, false), (QList<Step>{Step::copy()}));
    EXPECT_EQ(DictationSegments::deliverySteps({Step::paste(), Step::copy(), Step::paste()}, true),
              (QList<Step>{Step::paste(), Step::copy(), Step::paste()}));

    using O = DictationSegments::Outcome;
    EXPECT_EQ(DictationSegments::note(1, {O::Kind::copied, {}}), "1 segment · copied");
    EXPECT_EQ(DictationSegments::note(0, {O::Kind::copied, {}}), "0 segments · copied");
    EXPECT_EQ(DictationSegments::note(2, {O::Kind::pasted, "Text Editor"}), "2 segments · pasted into Text Editor");
    EXPECT_EQ(DictationSegments::note(3, {O::Kind::heldBack, "Text Editor"}), "3 segments · copied — Text Editor wasn’t frontmost");
    EXPECT_EQ(DictationSegments::note(1, {O::Kind::failed, "Nothing to paste"}), "1 segment · Nothing to paste");
    EXPECT_EQ(DictationSegments::note(4, {O::Kind::needsAccessibility, {}}), "4 segments · copied — pasting needs XTEST and RECORD");
    EXPECT_EQ(DictationSegments::summaryLabel(1), "Delivered 1 segment");
    EXPECT_EQ(DictationSegments::summaryLabel(3), "Delivered 3 segments");
    EXPECT_EQ(DictationSegments::label(1), "1 second");
    EXPECT_EQ(DictationSegments::label(2), "2 seconds");
    EXPECT_EQ(DictationSegments::label(1.5), "1.5 seconds");
    EXPECT_EQ(DictationSegments::label(0.1), "0.1 seconds");
}
