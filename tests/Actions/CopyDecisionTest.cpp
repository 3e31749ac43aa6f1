#include "Actions/CopyDecision.h"
#include "Actions/ActionShare.h"
#include "ActionsTestSupport.h"
#include "Base/ProductInfo.h"

#include <gtest/gtest.h>

namespace {

using Popup = CopyDecision::Popup;
using Trigger = CopyDecision::PopupTrigger;

const QString kEditor = QStringLiteral("org.gnome.TextEditor");
const QString kExcludedApp = QStringLiteral("org.keepassxc.KeePassXC");

// The automatic rule the rules double hands back for every copy it is asked about.
enum class Rule { none, armedAction, runningAction, armedSequence, runningSequence, noTarget };

std::optional<AutoActionRules::Match> matchOf(Rule rule) {
    if (rule == Rule::none) return std::nullopt;
    AutoActionRules::Match match{CopyTrigger::url, {}, rule == Rule::armedAction || rule == Rule::armedSequence};
    TextAction step;
    step.id = QStringLiteral("clean-link");
    step.title = QStringLiteral("Clean Link");
    if (rule == Rule::armedAction || rule == Rule::runningAction) match.target.action = step;
    if (rule == Rule::armedSequence || rule == Rule::runningSequence) {
        match.target.sequence = ActionSequence{QUuid::createUuid(), QStringLiteral("Tidy"), {step.id}};
        match.target.steps = {step};
    }
    return match;
}

QString shareText(const QString& name) {
    SharedAction action;
    action.name = name;
    action.prompt = QStringLiteral("Shout it");
    return ActionShare::kTextPrefix + ActionShare::payload(action).value_or(QString());
}

struct Row {
    const char* name;
    // The copy
    bool image = false;
    QString text = QStringLiteral("teh cat sat");
    bool tooLong = false;
    std::optional<QString> source = kEditor;
    // The moment and the rules
    bool dictating = false;
    Trigger trigger = Trigger::everyCopy;
    bool armed = false;
    Rule rule = Rule::none;
    // What happens
    bool records = false;
    bool disarms = false;
    bool quiet = false;
    Popup popup = Popup::none;
    bool asksRule = false;
};

}  // namespace

TEST(CopyDecisionTest, DecidesWhatEachCopyDoes) {
    const QString share = shareText(QStringLiteral("Shout"));
    const QString shareLink = ActionShare::shareLink(SharedAction{.name = QStringLiteral("Shout"), .prompt = QStringLiteral("Shout it")},
                                                     ProductInfo::kWebsite)
                                  .value_or(QString());
    const Row rows[] = {
        // Text, by how copies open the popup.
        {.name = "every copy opens the actions", .records = true, .popup = Popup::actions, .asksRule = true},
        {.name = "never: kept only", .trigger = Trigger::never, .records = true, .asksRule = true},
        {.name = "never still runs a rule", .trigger = Trigger::never, .rule = Rule::runningAction, .records = true,
         .popup = Popup::runningRule, .asksRule = true},
        {.name = "shortcut not pressed: kept, arm spent", .trigger = Trigger::armedCopy, .records = true, .disarms = true},
        {.name = "shortcut not pressed: no rule either", .trigger = Trigger::armedCopy, .rule = Rule::runningAction,
         .records = true, .disarms = true},
        {.name = "shortcut pressed opens the actions", .trigger = Trigger::armedCopy, .armed = true, .records = true,
         .disarms = true, .popup = Popup::actions, .asksRule = true},
        {.name = "an arm without the shortcut setting is ignored", .armed = true, .records = true, .popup = Popup::actions,
         .asksRule = true},
        // Excluded programs.
        {.name = "excluded app: nothing kept, popup held back", .source = kExcludedApp, .rule = Rule::runningAction,
         .quiet = true},
        {.name = "excluded app, shortcut not pressed: silent", .source = kExcludedApp, .trigger = Trigger::armedCopy,
         .disarms = true},
        {.name = "excluded app, shortcut pressed", .source = kExcludedApp, .trigger = Trigger::armedCopy, .armed = true,
         .disarms = true, .quiet = true},
        {.name = "unknown source app is not excluded", .source = std::nullopt, .records = true, .popup = Popup::actions,
         .asksRule = true},
        // Shared actions.
        {.name = "share text offers an install, not kept", .text = share, .rule = Rule::runningAction,
         .popup = Popup::installOffer},
        {.name = "share text with spaces around it", .text = QStringLiteral("\n  ") + share + QStringLiteral(" \n"),
         .popup = Popup::installOffer},
        {.name = "share link offers an install", .text = shareLink, .popup = Popup::installOffer},
        {.name = "share text from an excluded app is still offered", .text = share, .source = kExcludedApp,
         .popup = Popup::installOffer},
        {.name = "share text with the shortcut not pressed: kept", .text = share, .trigger = Trigger::armedCopy,
         .records = true, .disarms = true},
        {.name = "share text while dictating: kept", .text = share, .dictating = true, .records = true},
        {.name = "damaged share text is a plain copy", .text = share.left(share.size() - 6), .records = true,
         .popup = Popup::actions, .asksRule = true},
        {.name = "a share text inside 50 MB of white space is still offered",
         .text = QString(25 << 20, QLatin1Char(' ')) + share + QString(25 << 20, QLatin1Char('\n')), .popup = Popup::installOffer},
        {.name = "a share text at the head of 50 MB is a plain copy", .text = share + QString(50 << 20, QLatin1Char('x')),
         .records = true, .popup = Popup::actions, .asksRule = true},
        // Dictation.
        {.name = "dictating: kept, nothing else", .dictating = true, .rule = Rule::armedAction, .records = true},
        {.name = "dictating keeps the arm", .dictating = true, .trigger = Trigger::armedCopy, .armed = true,
         .records = true},
        {.name = "dictating in an excluded app: nothing", .source = kExcludedApp, .dictating = true},
        // Automatic rules.
        {.name = "armed action waits in the popup", .rule = Rule::armedAction, .records = true,
         .popup = Popup::armedRule, .asksRule = true},
        {.name = "running action", .rule = Rule::runningAction, .records = true, .popup = Popup::runningRule,
         .asksRule = true},
        {.name = "armed sequence", .rule = Rule::armedSequence, .records = true, .popup = Popup::armedRule,
         .asksRule = true},
        {.name = "running sequence", .rule = Rule::runningSequence, .records = true, .popup = Popup::runningRule,
         .asksRule = true},
        {.name = "a rule with nothing to run gives the actions", .rule = Rule::noTarget, .records = true,
         .popup = Popup::actions, .asksRule = true},
        {.name = "a rule with nothing to run and never: kept only", .trigger = Trigger::never, .rule = Rule::noTarget,
         .records = true, .asksRule = true},
        {.name = "too long: no rule, the actions", .tooLong = true, .rule = Rule::runningAction, .records = true,
         .popup = Popup::actions},
        // Images.
        {.name = "image opens the image tools", .image = true, .rule = Rule::runningAction, .records = true,
         .popup = Popup::image},
        {.name = "image, never: kept only", .image = true, .trigger = Trigger::never, .records = true},
        {.name = "image, shortcut not pressed", .image = true, .trigger = Trigger::armedCopy, .records = true,
         .disarms = true},
        {.name = "image, shortcut pressed", .image = true, .trigger = Trigger::armedCopy, .armed = true, .records = true,
         .disarms = true, .popup = Popup::image},
        {.name = "image from an excluded app", .image = true, .source = kExcludedApp, .quiet = true},
        {.name = "image from an excluded app, never: still logged", .image = true, .source = kExcludedApp,
         .trigger = Trigger::never, .quiet = true},
        {.name = "image while dictating", .image = true, .dictating = true, .records = true},
        {.name = "image from an excluded app while dictating", .image = true, .source = kExcludedApp, .dictating = true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int asked = 0;
        CopyDecision::Rules rules;
        rules.isExcluded = [](const QString& bundleID) { return bundleID == kExcludedApp; };
        rules.autoAction = [&](const CopyEvent& event) {
            ++asked;
            EXPECT_EQ(event.text, row.text);
            return matchOf(row.rule);
        };
        const CopyDecision::Situation situation{.dictating = row.dictating, .trigger = row.trigger, .shortcutArmed = row.armed};

        CopyDecision d;
        if (row.image) {
            d = CopyDecision::ofImage(ImageCopyEvent{QByteArray("\x89PNG"), 3, QDateTime::currentDateTimeUtc(), row.source},
                                      situation, rules);
        } else {
            CopyEvent event;
            event.text = row.text;
            event.changeCount = 3;
            event.sourceBundleID = row.source;
            event.isTooLong = row.tooLong;
            d = CopyDecision::ofText(event, situation, rules);
        }

        EXPECT_EQ(d.records, row.records);
        EXPECT_EQ(d.disarmsShortcut, row.disarms);
        EXPECT_EQ(d.quietInExcludedApp, row.quiet);
        EXPECT_EQ(int(d.popup), int(row.popup));
        EXPECT_EQ(d.cancelsInFlightWork(), row.popup != Popup::none);
        EXPECT_EQ(asked, row.asksRule ? 1 : 0);
        EXPECT_EQ(d.sharedAction.has_value(), row.popup == Popup::installOffer);
        if (d.sharedAction) EXPECT_EQ(d.sharedAction->name, QStringLiteral("Shout"));
        const bool ruled = row.popup == Popup::armedRule || row.popup == Popup::runningRule;
        ASSERT_EQ(d.rule.has_value(), ruled);
        if (ruled) {
            const bool sequence = row.rule == Rule::armedSequence || row.rule == Rule::runningSequence;
            EXPECT_EQ(d.rule->target.isSequence(), sequence);
            EXPECT_EQ(d.rule->showsMenu, row.popup == Popup::armedRule);
        }
    }
}

TEST(CopyDecisionTest, NoExclusionListMeansNothingIsExcluded) {
    CopyEvent event;
    event.text = QStringLiteral("teh cat sat");
    event.sourceBundleID = kExcludedApp;
    const CopyDecision d = CopyDecision::ofText(event, {}, {});
    EXPECT_TRUE(d.records);
    EXPECT_EQ(int(d.popup), int(Popup::actions));
}

TEST(CopyDecisionTest, FinishedCaptureOpensTheImagePopupUnlessTheCopyRoadDoes) {
    const struct {
        const char* name;
        Trigger trigger;
        bool watcherRunning, enabled, dictating, changed;
        bool opens;
    } rows[] = {
        {"every copy, watcher running: the copy road shows it", Trigger::everyCopy, true, true, false, true, false},
        {"every copy, watcher stopped", Trigger::everyCopy, false, true, false, true, true},
        {"never", Trigger::never, true, true, false, true, true},
        {"shortcut only", Trigger::armedCopy, true, true, false, true, true},
        {"clipboard unchanged (Escape)", Trigger::never, true, true, false, false, false},
        {"turned off", Trigger::never, true, false, false, true, false},
        {"dictating", Trigger::armedCopy, true, true, true, true, false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(CopyDecision::captureOpensPopup(r.trigger, r.watcherRunning, r.enabled, r.dictating, r.changed), r.opens)
            << r.name;
}
