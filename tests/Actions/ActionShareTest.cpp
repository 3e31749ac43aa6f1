// Shared actions: the payload and its carriers, validation, sharing without a webhook's
// address, and what the import review must show.
#include "Actions/ActionShare.h"
#include "Actions/CustomAction.h"

#include "ActionsTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

const QString kShoutPayload = QStringLiteral(
    "eyJmb3JtYXQiOiJxdWlsbG9yeS1hY3Rpb24iLCJuYW1lIjoiU2hvdXQiLCJwcm9tcHQiOiJVcHBlci1jYXNlIGl0IiwidmVyc2lvbiI6MX0");

CustomAction shout() {
    CustomAction c;
    c.id = QUuid::createUuid();
    c.name = QStringLiteral("Shout");
    c.prompt = QStringLiteral("Upper-case it");
    c.envelope = true;
    return c;
}

SharedAction shoutShared() {
    SharedAction a;
    a.name = QStringLiteral("Shout");
    a.prompt = QStringLiteral("Upper-case it");
    return a;
}

// The payload of any JSON text, as a writer elsewhere might have made it.
QString payloadOf(const QByteArray& json) {
    return QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

TEST(ActionShare, PayloadRoundTripCarriesNoIdentityAndNoSmartFlag) {
    const ActionShare::Prepared prepared = ActionShare::forSharing(shout());
    EXPECT_FALSE(prepared.leftOutWebhook);
    EXPECT_EQ(ActionShare::payload(prepared.action), kShoutPayload);
    const QByteArray json = *ActionShare::encoded(prepared.action);
    EXPECT_EQ(json, QByteArray(R"({"format":"quillory-action","name":"Shout","prompt":"Upper-case it","version":1})"));
    EXPECT_FALSE(json.contains("id")) << json.toStdString();
    EXPECT_FALSE(json.contains("envelope"));

    for (const QString& text : {ActionShare::kTextPrefix + kShoutPayload, ActionShare::kTextPrefix + kShoutPayload + QStringLiteral("=")}) {
        SCOPED_TRACE(text.toStdString());
        const auto back = ActionShare::parse(text);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, shoutShared());
    }
    EXPECT_EQ(ActionShare::shareLink(prepared.action, QStringLiteral("https://quillory.ai")),
              QStringLiteral("https://quillory.ai/a/#") + kShoutPayload);
}

TEST(ActionShare, EveryFieldTravelsAndAWebhookStaysBehind) {
    CustomAction c = shout();
    c.script = QStringLiteral("function transform(input) { return input.toUpperCase(); }");
    c.destination = QStringLiteral("file:/home/me/Notes");
    c.imageSource = QStringLiteral("ocr");
    c.fileFormat = QStringLiteral("md");
    c.engine = QStringLiteral("ollama");
    c.usesContext = true;
    c.minOutputRatio = 0.55;
    c.forkedFrom = QStringLiteral("fix");
    const ActionShare::Prepared prepared = ActionShare::forSharing(c);
    EXPECT_FALSE(prepared.leftOutWebhook);
    const auto back = ActionShare::parse(ActionShare::kTextPrefix + *ActionShare::payload(prepared.action));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, SharedAction::from(c));
    EXPECT_EQ(back->destination, QStringLiteral("file:/home/me/Notes"));

    c.destination = QStringLiteral("webhook:discord:https://discord.com/api/webhooks/123/SECRET-TOKEN");
    const ActionShare::Prepared withHook = ActionShare::forSharing(c);
    EXPECT_TRUE(withHook.leftOutWebhook);
    EXPECT_FALSE(withHook.action.destination);
    EXPECT_FALSE(ActionShare::encoded(withHook.action)->contains("SECRET"));
    EXPECT_FALSE(ActionShare::fileData(withHook.action).contains("SECRET"));
}

TEST(ActionShare, ShareTexts) {
    const QString text = ActionShare::kTextPrefix + kShoutPayload;
    QString broken = text;
    for (int at = 70; at > 0; at -= 13) broken.insert(at, QStringLiteral("\n"));
    QString spaced = text;
    spaced.insert(20, QStringLiteral("  \t ")).insert(5, QStringLiteral(" "));
    QString emSpaced = text;
    emSpaced.insert(30, QChar(0x2003));
    QString mostlySpaces = text + QString(70000 - text.size(), QLatin1Char(' '));

    struct Case {
        const char* name;
        QString text;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"as it is", text, true},
        {"broken over lines", broken, true},
        {"with spaces", spaced, true},
        {"with an em space", emSpaced, true},
        {"around white space", QStringLiteral("\n\n  ") + text + QStringLiteral("  \n"), true},
        {"lower-case prefix", QStringLiteral("quillory-action-") + kShoutPayload, false},
        {"a word before it", QStringLiteral("Try QUILLORY-ACTION-") + kShoutPayload, false},
        {"70,000 bytes of mostly spaces", mostlySpaces, false},
        {"65,535 bytes of mostly spaces", text + QString(ActionShare::kMaxBytes - text.size(), QLatin1Char(' ')), true},
        {"65,536 bytes of mostly spaces", text + QString(ActionShare::kMaxBytes + 1 - text.size(), QLatin1Char(' ')), false},
        {"few units, too many bytes", text + QString(22000, QChar(0x2003)), false},
        {"bad base64", ActionShare::kTextPrefix + QStringLiteral("e!!"), false},
        {"no payload", ActionShare::kTextPrefix, false},
        {"not JSON", ActionShare::kTextPrefix + payloadOf("hello"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ActionShare::parse(c.text).has_value(), c.accepted);
    }
}

TEST(ActionShare, AppLinks) {
    struct Case {
        const char* name;
        QString url;
        std::optional<QString> name_;  // the accepted action's name
    };
    const QString other = payloadOf(R"({"format":"quillory-action","version":1,"name":"Other","prompt":"p"})");
    const std::vector<Case> cases = {
        {"import link", QStringLiteral("quillory://import?d=") + kShoutPayload, QStringLiteral("Shout")},
        {"any host and path", QStringLiteral("quillory://whatever/deep/path?x=1&d=") + kShoutPayload, QStringLiteral("Shout")},
        {"no host", QStringLiteral("quillory:?d=") + kShoutPayload, QStringLiteral("Shout")},
        {"two d items: the first wins", QStringLiteral("quillory://i?d=") + other + QStringLiteral("&d=") + kShoutPayload, QStringLiteral("Other")},
        {"padding percent-encoded", QStringLiteral("quillory://i?d=") + kShoutPayload + QStringLiteral("%3D"), QStringLiteral("Shout")},
        {"d without a value", QStringLiteral("quillory://i?d&d=") + kShoutPayload, std::nullopt},
        {"empty d", QStringLiteral("quillory://i?d=&d=") + kShoutPayload, std::nullopt},
        {"no query", QStringLiteral("quillory://import"), std::nullopt},
        {"another scheme", QStringLiteral("https://quillory.ai/import?d=") + kShoutPayload, std::nullopt},
        {"payload in the fragment", QStringLiteral("quillory://import#d=") + kShoutPayload, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto action = ActionShare::parse(QUrl(c.url));
        EXPECT_EQ(action ? std::optional<QString>(action->name) : std::nullopt, c.name_);
    }
}

// A share link copied from wherever it was posted carries the action as the share text does.
TEST(ActionShare, CopiedShareLinks) {
    const QString site = QStringLiteral("https://quillory.ai");
    const QString link = *ActionShare::shareLink(shoutShared(), site);
    EXPECT_EQ(link, QStringLiteral("https://quillory.ai/a/#") + kShoutPayload);
    struct Case {
        const char* name;
        QString text;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"as the share command copies it", link, true},
        {"with white space around", QStringLiteral(" \n") + link + QStringLiteral("\n"), true},
        {"host and scheme in capitals", QStringLiteral("HTTPS://Quillory.AI/a/#") + kShoutPayload, true},
        {"another site", QStringLiteral("https://quillory.example/a/#") + kShoutPayload, false},
        {"a site that only begins alike", QStringLiteral("https://quillory.ai.evil.test/a/#") + kShoutPayload, false},
        {"another path", QStringLiteral("https://quillory.ai/b/#") + kShoutPayload, false},
        {"the path in capitals", QStringLiteral("https://quillory.ai/A/#") + kShoutPayload, false},
        {"a word before it", QStringLiteral("see ") + link, false},
        {"broken inside", QStringLiteral("https://quillory.ai/a/#") + kShoutPayload.left(20) + QStringLiteral(" ") +
                              kShoutPayload.mid(20), false},
        {"no payload", QStringLiteral("https://quillory.ai/a/#"), false},
        {"not JSON", QStringLiteral("https://quillory.ai/a/#") + payloadOf("hello"), false},
        {"too long", link + QString(ActionShare::kMaxBytes, QLatin1Char('A')), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto action = ActionShare::parseShareLink(c.text, site);
        EXPECT_EQ(action.has_value(), c.accepted);
        if (action) EXPECT_EQ(*action, shoutShared());
    }
}

TEST(ActionShare, Validation) {
    struct Case {
        const char* name;
        QByteArray json;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"plain", R"({"format":"quillory-action","version":1,"name":"N","prompt":"P"})", true},
        {"version 2", R"({"format":"quillory-action","version":2,"name":"N","prompt":"P"})", false},
        {"version 0", R"({"format":"quillory-action","version":0,"name":"N","prompt":"P"})", true},
        {"version -3", R"({"format":"quillory-action","version":-3,"name":"N","prompt":"P"})", true},
        {"version missing", R"({"format":"quillory-action","name":"N","prompt":"P"})", false},
        {"version 1.5", R"({"format":"quillory-action","version":1.5,"name":"N","prompt":"P"})", false},
        {"version as text", R"({"format":"quillory-action","version":"1","name":"N","prompt":"P"})", false},
        {"name of spaces", R"({"format":"quillory-action","version":1,"name":"   ","prompt":"P"})", false},
        {"name a line break", R"({"format":"quillory-action","version":1,"name":"\n","prompt":"P"})", true},
        {"prompt of line breaks", R"({"format":"quillory-action","version":1,"name":"N","prompt":"\n\n"})", false},
        {"other format case", R"({"format":"Quillory-action","version":1,"name":"N","prompt":"P"})", false},
        {"extra keys", R"({"format":"quillory-action","version":1,"name":"N","prompt":"P","id":"X","envelope":true,"zz":[1]})", true},
        {"escaped slash", R"({"format":"quillory-action","version":1,"name":"N","prompt":"P","destination":"file:\/tmp\/x"})", true},
        {"mistyped optional", R"({"format":"quillory-action","version":1,"name":"N","prompt":"P","usesContext":"yes"})", false},
        {"null optional", R"({"format":"quillory-action","version":1,"name":"N","prompt":"P","script":null})", true},
        {"array", R"([{"format":"quillory-action","version":1,"name":"N","prompt":"P"}])", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ActionShare::decode(c.json).has_value(), c.accepted);
    }
    // Accepted as decoded: nothing is trimmed.
    const auto kept = ActionShare::decode(R"({"format":"quillory-action","version":1,"name":" N ","prompt":"\n P \n","destination":"file:\/tmp\/x"})");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->name, QStringLiteral(" N "));
    EXPECT_EQ(kept->prompt, QStringLiteral("\n P \n"));
    EXPECT_EQ(kept->destination, QStringLiteral("file:/tmp/x"));
}

TEST(ActionShare, ActionFilesArePrettySortedAndReadBack) {
    SharedAction a = shoutShared();
    a.script = QStringLiteral("function transform(input) { return input; }");
    a.usesContext = false;
    const QByteArray file = ActionShare::fileData(a);
    EXPECT_EQ(file, QByteArray("{\n"
                               "  \"format\": \"quillory-action\",\n"
                               "  \"name\": \"Shout\",\n"
                               "  \"prompt\": \"Upper-case it\",\n"
                               "  \"script\": \"function transform(input) { return input; }\",\n"
                               "  \"usesContext\": false,\n"
                               "  \"version\": 1\n"
                               "}\n"));
    EXPECT_EQ(ActionShare::decode(file), a);
}

TEST(ActionShare, ReviewPointsShowWhatAnActionWillDo) {
    using Points = ActionShare::ReviewPoints;
    struct Case {
        const char* name;
        std::optional<QString> destination;
        bool usesContext;
        bool script;
        Points expected;
        QStringList lines;
    };
    const QString hook = QStringLiteral("webhook:json:https://hooks.example.com/T0/SECRET");
    const std::vector<Case> cases = {
        {"plain prompt action", std::nullopt, false, false, Points{}, {}},
        {"webhook", hook, false, false, Points{hook, true, false, false, false, false},
         {QStringLiteral("Sends its result to: ") + hook, QStringLiteral("Posts your text to a web address.")}},
        {"folder", QStringLiteral("file:/home/me/Out"), false, false, Points{QStringLiteral("file:/home/me/Out"), false, true, false, false, false},
         {QStringLiteral("Sends its result to: file:/home/me/Out"), QStringLiteral("Writes files on this computer.")}},
        {"appended file", QStringLiteral("file-append:/home/me/log.txt"), false, false,
         Points{QStringLiteral("file-append:/home/me/log.txt"), false, true, false, false, false},
         {QStringLiteral("Sends its result to: file-append:/home/me/log.txt"), QStringLiteral("Writes files on this computer.")}},
        {"app", QStringLiteral("app:org.gnome.TextEditor"), false, false, Points{QStringLiteral("app:org.gnome.TextEditor"), false, false, true, false, false},
         {QStringLiteral("Sends its result to: app:org.gnome.TextEditor"), QStringLiteral("Opens an app or runs a shortcut with your text.")}},
        {"shortcut", QStringLiteral("shortcut:Log it"), false, false, Points{QStringLiteral("shortcut:Log it"), false, false, true, false, false},
         {QStringLiteral("Sends its result to: shortcut:Log it"), QStringLiteral("Opens an app or runs a shortcut with your text.")}},
        {"notes", QStringLiteral("notes"), false, false, Points{QStringLiteral("notes"), false, false, false, false, false},
         {QStringLiteral("Sends its result to: notes")}},
        {"context and script", std::nullopt, true, true, Points{std::nullopt, false, false, false, true, true},
         {QStringLiteral("Reads your working context: the app in front, your recent clips and your last paste."),
          QStringLiteral("Runs a script on your text.")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedAction a = shoutShared();
        a.destination = c.destination;
        if (c.usesContext) a.usesContext = true;
        if (c.script) a.script = QStringLiteral("function transform(input) { return input; }");
        const Points points = ActionShare::reviewPoints(a);
        EXPECT_EQ(points, c.expected);
        EXPECT_EQ(points.lines(), c.lines);
    }
}

}  // namespace
