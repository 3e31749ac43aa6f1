#include "Actions/AutoActionRules.h"
#include "Base/JsonUtil.h"
#include "StoreFixture.h"

namespace {

CopyEvent copy(const QString& text, bool rich = false) {
    CopyEvent e;
    e.text = text;
    e.timestamp = QDateTime::currentDateTimeUtc();
    e.hasRichText = rich;
    return e;
}

QStringList kindsOf(const CopyEvent& event) {
    QStringList kinds;
    for (CopyTrigger trigger : CopyTrigger::allCases())
        if (trigger.matches(event)) kinds.append(trigger.rawValue());
    return kinds;
}

}  // namespace

TEST(CopyTriggerTest, KindsOfCopiedText) {
    const struct {
        const char* text;
        bool rich;
        QStringList kinds;
    } cases[] = {
        {" \nhttps://shop.example.com/item/7?ref=mail&x=1\n ", false, {"url"}},
        {"https://shop.example.com/a b", false, {}},
        {"ftp://files.example.com/x", false, {}},
        {"HTTP://EXAMPLE.COM", false, {"url"}},
        {"https://", false, {}},
        {"Jane.Doe@Mail.Example.DE", false, {"email"}},
        {"jane@localhost", false, {}},
        {"a@example.com b@example.com", false, {}},
        {"+1 (555) 010-9999", false, {"phone"}},
        {"555-0199", false, {"phone"}},
        {"5550199", false, {"number"}},
        {"12-34", false, {}},
        {"1,234.50", false, {"number"}},
        {"-42", false, {"number"}},
        {"1 000", false, {"number"}},
        {"+5", false, {}},
        {".5", false, {}},
        {"5.", false, {}},
        {"1e3", false, {}},
        {"٣٤", false, {"number"}},
        {"[1, 2, 3]", false, {"json"}},
        {"{\"a\": 1}", false, {"json"}},
        {"{oops", false, {}},
        {"list: {\"a\": 1}", false, {}},
        {"\"just a string\"", false, {}},
        {"plain words", true, {"richtext"}},
        {"https://example.com", true, {"url", "richtext"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kindsOf(copy(QString::fromUtf8(c.text), c.rich)), c.kinds) << c.text;

    EXPECT_EQ(CopyTrigger::fromRawValue(QStringLiteral("phone")), CopyTrigger(CopyTrigger::phoneNumber));
    EXPECT_EQ(CopyTrigger::fromRawValue(QStringLiteral("URL")), std::nullopt);
}

using AutoActionRulesTest = StoreFixture;

TEST_F(AutoActionRulesTest, StoresBindingsAndMenuFlags) {
    AutoActionRules::set(defaults, QStringLiteral("clean-link"), CopyTrigger::url);
    AutoActionRules::set(defaults, QStringLiteral("fix"), CopyTrigger::json);
    AutoActionRules::setShowsMenu(defaults, true, CopyTrigger::json);
    AutoActionRules::setShowsMenu(defaults, true, CopyTrigger::json);
    EXPECT_EQ(defaults.stringArray(QStringLiteral("autoActionsShowMenu")), QStringList{QStringLiteral("json")});

    AutoActionRules::set(defaults, std::nullopt, CopyTrigger::json);
    EXPECT_EQ(AutoActionRules::bindings(defaults), (QVariantMap{{QStringLiteral("url"), QStringLiteral("clean-link")}}));
    EXPECT_TRUE(AutoActionRules::showsMenu(defaults, CopyTrigger::json));
    AutoActionRules::setShowsMenu(defaults, false, CopyTrigger::json);
    EXPECT_FALSE(AutoActionRules::showsMenu(defaults, CopyTrigger::json));

    // A binding map holding anything but texts reads as empty and is replaced by the next set.
    defaults.set(QStringLiteral("autoActions"),
                 QVariantMap{{QStringLiteral("url"), QStringLiteral("fix")}, {QStringLiteral("email"), qint64(3)}});
    EXPECT_TRUE(AutoActionRules::bindings(defaults).isEmpty());
    EXPECT_FALSE(AutoActionRules::match(defaults, copy(QStringLiteral("https://example.com")), catalogue.all(), *sequences).has_value());
    AutoActionRules::set(defaults, QStringLiteral("organize"), CopyTrigger::number);
    EXPECT_EQ(AutoActionRules::bindings(defaults), (QVariantMap{{QStringLiteral("number"), QStringLiteral("organize")}}));

    // Removing a target that no binding holds writes nothing.
    int writes = 0;
    QObject::connect(&defaults, &UserDefaults::valueChanged, [&](const QString&) { ++writes; });
    AutoActionRules::removeRules(defaults, QStringLiteral("nobody"));
    EXPECT_EQ(writes, 0);
}

TEST_F(AutoActionRulesTest, TheFirstBindingThatCanRunWins) {
    openCustom();
    const ActionSequence tidy{JsonUtil::newUuid(), QStringLiteral("Tidy"), {QStringLiteral("fix"), QStringLiteral("organize")}};
    sequences->setSequences({tidy});

    // A rich-text link that Clean Link cannot change: the url binding is passed over.
    AutoActionRules::set(defaults, QStringLiteral("clean-link"), CopyTrigger::url);
    AutoActionRules::set(defaults, tidy.sequenceID(), CopyTrigger::richText);
    AutoActionRules::setShowsMenu(defaults, true, CopyTrigger::richText);
    auto m = AutoActionRules::match(defaults, copy(QStringLiteral("https://example.com/page"), true), catalogue.all(), *sequences);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->trigger, CopyTrigger(CopyTrigger::richText));
    ASSERT_TRUE(m->target.isSequence());
    EXPECT_EQ(m->target.sequence->id, tidy.id);
    EXPECT_EQ(m->target.steps.size(), 2);
    EXPECT_TRUE(m->showsMenu);

    // A link with tracking parameters: the url binding fires first.
    m = AutoActionRules::match(defaults, copy(QStringLiteral("https://example.com/page?utm_source=mail"), true), catalogue.all(), *sequences);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->trigger, CopyTrigger(CopyTrigger::url));
    EXPECT_EQ(m->target.action->id, QStringLiteral("clean-link"));
    EXPECT_FALSE(m->showsMenu);

    // A deleted sequence is passed over; "translate" never fires; an unknown id neither.
    AutoActionRules::set(defaults, QStringLiteral("sequence-E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), CopyTrigger::email);
    AutoActionRules::set(defaults, QStringLiteral("translate"), CopyTrigger::number);
    AutoActionRules::set(defaults, QStringLiteral("fix"), CopyTrigger::json);
    EXPECT_FALSE(AutoActionRules::match(defaults, copy(QStringLiteral("ann@example.com")), catalogue.all(), *sequences).has_value());
    EXPECT_FALSE(AutoActionRules::match(defaults, copy(QStringLiteral("42")), catalogue.all(), *sequences).has_value());
    m = AutoActionRules::match(defaults, copy(QStringLiteral("{\"a\": 1}")), catalogue.all(), *sequences);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->target.action->id, QStringLiteral("fix"));

    // A sequence that does not validate is passed over.
    AutoActionRules::set(defaults, QStringLiteral("sequence-") + JsonUtil::uuidString(tidy.id), CopyTrigger::email);
    sequences->setSteps(tidy.id, {QStringLiteral("translate"), QStringLiteral("fix")});
    EXPECT_FALSE(AutoActionRules::match(defaults, copy(QStringLiteral("ann@example.com")), catalogue.all(), *sequences).has_value());
}
