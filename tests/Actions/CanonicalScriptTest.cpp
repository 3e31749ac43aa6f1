#include "Actions/CanonicalScript.h"

#include "ActionsTestSupport.h"

#include <QJSEngine>

#include <gtest/gtest.h>

namespace {

// Runs a script's transform(input) the way script actions run: a fresh engine per run.
QString run(const QString& script, const QString& input) {
    QJSEngine engine;
    const QJSValue loaded = engine.evaluate(script);
    if (loaded.isError()) return QStringLiteral("<load error: ") + loaded.toString() + QLatin1Char('>');
    const QJSValue result = engine.globalObject().property("transform").call({input});
    if (result.isError()) return QStringLiteral("<error: ") + result.toString() + QLatin1Char('>');
    return result.isNull() || result.isUndefined() ? QString() : result.toString();
}

QString scriptFor(const char* instructions) {
    return CanonicalScript::script(QString::fromUtf8(instructions)).value_or(QStringLiteral("<none>"));
}

}  // namespace

TEST(CanonicalScript, SelectionAndOutputs) {
    struct C {
        const char* instructions;
        const char* input;
        const char* output;  // nullptr: no script
    };
    const C cases[] = {
        {"Search Google for this", " red shoes ", "https://www.google.com/search?q=red%20shoes"},
        {"find it on Google Maps", "Main St 1", "https://www.google.com/search?q=Main%20St%201"},
        {"look up on YouTube", "lofi & chill", "https://www.youtube.com/results?search_query=lofi%20%26%20chill"},
        {"search duckduckgo", "a", "https://duckduckgo.com/?q=a"},
        {"SEARCH BING", "a", "https://www.bing.com/search?q=a"},
        {"search Wikipedia for the term", "Ada Lovelace",
         "https://en.wikipedia.org/wiki/Special:Search?search=Ada%20Lovelace"},
        {"find on amazon", "usb-c", "https://www.amazon.com/s?k=usb-c"},
        {"search github repos", "qcoro", "https://github.com/search?q=qcoro"},
        {"search the web", "x y", "https://www.google.com/search?q=x%20y"},
        {"open directions in maps", "  Main   St\n 1 ", "Main St 1"},
        {"track my package", "1z999aa10123456784", "https://www.ups.com/track?tracknum=1z999aa10123456784"},
        {"track my package", "123456789012", "https://www.fedex.com/fedextrack/?trknbr=123456789012"},
        {"track shipment", "9400100000000000000000", "https://tools.usps.com/go/TrackConfirmAction?tLabels=9400100000000000000000"},
        {"track shipment", "EA123456789US", "https://tools.usps.com/go/TrackConfirmAction?tLabels=EA123456789US"},
        {"parcel tracking", "abcd12345", "https://parcelsapp.com/en/abcd12345"},
        {"track parcel", "1234567", ""},
        {"Pretty-print the JSON", "{\"a\":[1,2]}", "{\n  \"a\": [\n    1,\n    2\n  ]\n}"},
        {"format json", "not json", ""},
        {"convert unix timestamp", "abc", ""},
        {"extract emails", "a@b.co, c@d.org and a@b.co", "a@b.co\nc@d.org"},
        {"extract links", "see https://a.org/x and 'https://b.org'<", "https://a.org/x\nhttps://b.org"},
        {"extract links", "nothing here", ""},
        {"make it UPPERCASE", "MiXed", "MIXED"},
        {"all caps please", "abc", "ABC"},
        {"lower case it", "MiXed", "mixed"},
        {"Title Case", "hello wORLD", "Hello World"},
        {"send the text to Notes", "  hello  ", "hello"},
        // No script.
        {"search for it", "x", nullptr},
        {"explain this JSON", "x", nullptr},
        {"extract phone numbers", "x", nullptr},
        {"translate and send to Notes", "x", nullptr},
        {"make it friendlier", "x", nullptr},
    };
    for (const C& c : cases) {
        const auto script = CanonicalScript::script(QString::fromUtf8(c.instructions));
        if (!c.output) {
            EXPECT_FALSE(script) << c.instructions;
            continue;
        }
        ASSERT_TRUE(script) << c.instructions;
        EXPECT_EQ(run(*script, QString::fromUtf8(c.input)), QString::fromUtf8(c.output)) << c.instructions;
    }
}

TEST(CanonicalScript, TimestampScriptReadsSecondsAndMilliseconds) {
    const QString script = scriptFor("convert epoch time");
    ASSERT_TRUE(script.startsWith("function transform(input) {\n  const t = input.trim();\n"));
    const QString seconds = run(script, "1700000000");
    const QString millis = run(script, "1700000000000");
    EXPECT_FALSE(seconds.isEmpty());
    EXPECT_EQ(seconds, millis);
    EXPECT_EQ(run(script, "12345678"), "");  // 8 digits
    EXPECT_EQ(script.count('\n'), 6);
}

TEST(CanonicalScript, ExactTexts) {
    EXPECT_EQ(scriptFor("search google"),
              "function transform(input) { return \"https://www.google.com/search?q=\" + encodeURIComponent(input.trim()); }");
    EXPECT_EQ(scriptFor("directions"), "function transform(input) { return input.trim().replace(/\\s+/g, \" \"); }");
    EXPECT_EQ(scriptFor("extract urls"),
              "function transform(input) {\n  const found = input.match(/https?:\\/\\/[^\\s\"'<>]+/g);\n  return found ? "
              "[...new Set(found)].join('\\n') : '';\n}");
    EXPECT_EQ(scriptFor("indent json"),
              "function transform(input) {\n  try { return JSON.stringify(JSON.parse(input), null, 2); } catch (e) { "
              "return ''; }\n}");
    const QStringList tracking = scriptFor("track").split('\n');
    ASSERT_EQ(tracking.size(), 9);
    EXPECT_EQ(tracking[3], "  if (/^\\d{12}$/.test(t) || /^\\d{15}$/.test(t)) return 'https://www.fedex.com/fedextrack/?trknbr=' + t;");
    EXPECT_EQ(tracking[7], "  return '';");
}
