#include "Actions/CommandEnvelope.h"

#include "ActionsTestSupport.h"

#include <gtest/gtest.h>

using CommandEnvelope::Command;
using CommandEnvelope::ParseOutcome;

namespace {

const QString kNoObject =
    QStringLiteral("reply with exactly one JSON object like {\"command\": \"none\"} and nothing else");
const QString kNoCommand = QStringLiteral("the JSON object must have a \"command\" field");
const QString kCopy =
    QStringLiteral("the \"copy\" command needs a non-empty \"text\" field containing the resulting text");
const QString kURL = QStringLiteral(
    "\"url\" must be one real web address starting with http:// or https:// taken from the text; if there is none, "
    "reply {\"command\": \"none\"}");

ParseOutcome cmd(Command c) { return ParseOutcome::ofCommand(std::move(c)); }
ParseOutcome open(const char* url) {
    return cmd(Command::openInBrowser(QUrl(QString::fromUtf8(url)), QString::fromUtf8(url)));
}
QString unknownReason(const QString& name) {
    return QLatin1Char('"') + name
        + QString::fromUtf8("\" is not a command \u2014 the only commands are \"none\", \"open_in_browser\", and "
                            "\"copy\"; to send, play, or hand the text to an app, reply {\"command\": \"copy\", "
                            "\"text\": \"<the text>\"}");
}

}  // namespace

TEST(CommandEnvelope, DiagnoseTable) {
    struct C {
        const char* reply;
        ParseOutcome expected;
    };
    const C cases[] = {
        {"Sure! Here it is: {\"command\": \"none\"} Hope that helps.", cmd(Command::notApplicable())},
        {"```json\n{\"command\": \"copy\", \"text\": \"Hi\"}\n```", cmd(Command::copy("Hi"))},
        {"{not json} then {\"command\": \"copy\", \"text\": \"ok\"}", cmd(Command::copy("ok"))},
        {"{\"command\": \"copy\", \"text\": \"a } brace { inside\"}", cmd(Command::copy("a } brace { inside"))},
        {"{\"command\": \"copy\", \"text\": \"say \\\"}\\\" now\"}", cmd(Command::copy("say \"}\" now"))},
        {"{\"command\": \"copy\", \"text\": \"   \"}", ParseOutcome::invalid(kCopy)},
        {"{\"command\": \"copy\"}", ParseOutcome::invalid(kCopy)},
        {"{\"command\": \"copy\", \"text\": \"  keep\"}", cmd(Command::copy("  keep"))},
        {"no json here", ParseOutcome::invalid(kNoObject)},
        {"[1, 2]", ParseOutcome::invalid(kNoObject)},
        {"{\"command\": 3}", ParseOutcome::invalid(kNoCommand)},
        {"{\"text\": \"x\"}", ParseOutcome::invalid(kNoCommand)},
        {"{\"command\": \"None\"}", ParseOutcome::unknownCommand(unknownReason("None"), std::nullopt)},
        {"{\"command\": \"open_in_browser\", \"url\": \"https://news.ycombinator.com/item?id=1\"}",
         open("https://news.ycombinator.com/item?id=1")},
        // The address keeps its letters as written: parsing alone would lower-case scheme and host.
        {"{\"command\": \"open_in_browser\", \"url\": \" HTTPS://News.YCombinator.COM/Item?ID=1 \"}",
         open("HTTPS://News.YCombinator.COM/Item?ID=1")},
        {"{\"command\": \"open_in_browser\", \"url\": \"https://www.example.com/x\"}", cmd(Command::notApplicable())},
        {"{\"command\": \"open_in_browser\", \"url\": \"https://docs.example.org\"}", cmd(Command::notApplicable())},
        {"{\"command\": \"open_in_browser\", \"url\": \"http://localhost:8080/\"}", cmd(Command::notApplicable())},
        {"{\"command\": \"open_in_browser\", \"url\": \"https://site.test/\"}", cmd(Command::notApplicable())},
        {"{\"command\": \"open_in_browser\", \"url\": \"https://notexample.com/\"}", open("https://notexample.com/")},
        {"{\"command\": \"open_in_browser\", \"url\": \"<url from the text>\"}", cmd(Command::notApplicable())},
        {"{\"command\": \"open_in_browser\", \"url\": \"NONE\"}", cmd(Command::notApplicable())},
        {"{\"command\": \"open_in_browser\"}", cmd(Command::notApplicable())},
        {"{\"command\": \"open_in_browser\", \"url\": \"https://a.org/x y\"}", ParseOutcome::invalid(kURL)},
        {"{\"command\": \"open_in_browser\", \"url\": \"kittens\"}", ParseOutcome::invalid(kURL)},
        // Aliases
        {"{\"command\": \"open-in-browser\", \"url\": \"https://a.org\"}", open("https://a.org")},
        {"{\"command\": \"Open_URL\", \"url\": \"https://a.org\"}", open("https://a.org")},
        {"{\"command\": \"navigate_to\", \"text\": \"https://a.org\"}", open("https://a.org")},
        {"{\"command\": \"open_app\", \"text\": \"kittens\"}", cmd(Command::deliverInput())},
        {"{\"command\": \"visit\"}", cmd(Command::deliverInput())},
        {"{\"command\": \"browse\", \"url\": \"https://example.net\"}", cmd(Command::notApplicable())},
        {"{\"command\": \"SKIP\"}", cmd(Command::notApplicable())},
        {"{\"command\": \"not-applicable\"}", cmd(Command::notApplicable())},
        {"{\"command\": \"send_to_notes\", \"title\": \"Groceries\"}", cmd(Command::copy("Groceries"))},
        {"{\"command\": \"play\"}", cmd(Command::deliverInput())},
        {"{\"command\": \"play_song\", \"artist\": \"Abba\", \"album\": \"Arrival album\"}",
         cmd(Command::copy("Arrival album"))},
        {"{\"command\": \"translate\", \"query\": \"hola\"}", ParseOutcome::unknownCommand(unknownReason("translate"), "hola")},
        {"{\"command\": \"summarize\"}", ParseOutcome::unknownCommand(unknownReason("summarize"), std::nullopt)},
    };
    for (const C& c : cases) {
        const ParseOutcome got = CommandEnvelope::diagnose(QString::fromUtf8(c.reply));
        EXPECT_TRUE(got == c.expected) << c.reply << " gave kind " << int(got.kind) << " / "
                                       << int(got.command.kind) << " " << got.reason.toStdString();
    }
}

TEST(CommandEnvelope, FirstJSONObject) {
    EXPECT_FALSE(CommandEnvelope::firstJSONObject("\"{\" no object"));
    EXPECT_FALSE(CommandEnvelope::firstJSONObject("{\"a\": \"unterminated}"));
    EXPECT_FALSE(CommandEnvelope::firstJSONObject("}}}"));
    // Quotes outside any object are ignored, so a brace after them still opens a candidate.
    auto o = CommandEnvelope::firstJSONObject("she said \"hi {\"k\": 1}");
    ASSERT_TRUE(o);
    EXPECT_EQ((*o)["k"], 1);
    // An object nested inside a failed candidate is not found; a later one is.
    EXPECT_FALSE(CommandEnvelope::firstJSONObject("{bad {\"k\": 1}}"));
    o = CommandEnvelope::firstJSONObject("{bad {\"k\": 1}} {\"z\": [1, {\"y\": 2}]}");
    ASSERT_TRUE(o);
    EXPECT_EQ((*o)["z"][1]["y"], 2);
    o = CommandEnvelope::firstJSONObject(QString::fromUtf8("{\"name\": \"Caf\u00e9 \U0001F600\"}"));
    ASSERT_TRUE(o);
    EXPECT_EQ((*o)["name"].get<std::string>(), std::string("Caf\xC3\xA9 \xF0\x9F\x98\x80"));
}
