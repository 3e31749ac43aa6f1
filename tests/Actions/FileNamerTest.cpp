#include "Actions/FileFormat.h"
#include "Actions/FileNamer.h"
#include "Actions/FormatDetector.h"

#include "support/ManualClock.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// A scripted model: answers the reply it was given and counts the questions.
struct ScriptedModel {
    std::optional<QString> reply;
    int calls = 0;
    QString lastInstructions;
    QString lastPrompt;
    FileNamer::Completer completer() {
        return [this](QString instructions, QString prompt, CancellationToken) -> QCoro::Task<std::optional<QString>> {
            ++calls;
            lastInstructions = instructions;
            lastPrompt = prompt;
            co_return reply;
        };
    }
};

}  // namespace

TEST(FileNamerTest, SanitizeCleansProposedNames) {
    struct Case { QString in; std::optional<QString> out; };
    const QList<Case> cases = {
        {QStringLiteral("notes/2024:Plan\\Final Report.MD"), QStringLiteral("Final Report")},
        {QStringLiteral("report.txt.md"), QStringLiteral("report.txt")},
        {QStringLiteral("..hidden"), QStringLiteral("hidden")},
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral("/"), std::nullopt},
        {QStringLiteral("a\tb"), QStringLiteral("a b")},
        {QStringLiteral("  many    spaces  "), QStringLiteral("many spaces")},
        {QStringLiteral("what? <yes> | \"no\""), QStringLiteral("what? <yes> | \"no\"")},
        // A family emoji joined by zero-width joiners (format characters) falls apart into its parts.
        {QStringLiteral("👨\u200D👩\u200D👧"), QStringLiteral("👨 👩 👧")},
    };
    for (const Case& c : cases) EXPECT_EQ(FileNamer::sanitize(c.in), c.out) << c.in.toStdString();

    const QString longName = QString(59, QLatin1Char('a')) + QStringLiteral(" ") + QString(40, QLatin1Char('b'));
    EXPECT_EQ(FileNamer::sanitize(longName), QString(59, QLatin1Char('a')));
}

TEST(FileNamerTest, FormatsNormalizeOnlyToAllowedExtensions) {
    struct Case { std::optional<QString> in; std::optional<QString> out; };
    const QList<Case> cases = {
        {QStringLiteral(" .Markdown "), QStringLiteral("md")}, {QStringLiteral("AUTO"), std::nullopt},
        {QStringLiteral("pdf"), std::nullopt},                {QStringLiteral("..md"), std::nullopt},
        {QStringLiteral("htm"), QStringLiteral("html")},       {QStringLiteral("PlainText"), QStringLiteral("txt")},
        {QStringLiteral("CSV"), QStringLiteral("csv")},        {std::nullopt, std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(FileFormat::normalized(c.in), c.out) << c.in.value_or("<none>").toStdString();
}

TEST(FileNamerTest, DetectsFormatFromContent) {
    struct Case { QString text; const char* format; };
    const QList<Case> cases = {
        {QStringLiteral("  {\"a\": 1}\n"), "json"},
        {QStringLiteral("{ not json }"), "txt"},
        {QStringLiteral("[1,2"), "txt"},
        {QStringLiteral("[1, 2]"), "json"},
        {QStringLiteral("<!DOCTYPE HTML><html></html>"), "html"},
        {QStringLiteral("1. first"), "md"},
        {QStringLiteral("see [docs](x)"), "md"},
        {QStringLiteral("some **bold** word"), "md"},
        {QStringLiteral("#### word"), "txt"},
        {QStringLiteral("a,b\nc,d"), "csv"},
        {QStringLiteral("a,b\nc,d,e"), "txt"},
        {QStringLiteral("a,b,c"), "txt"},
        {QStringLiteral(""), "txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatDetector::detect(c.text), QLatin1String(c.format)) << c.text.toStdString();
}

TEST(FileNamerTest, FallbackNameComesFromHeadingLineHintOrDate) {
    const QDateTime at(QDate(2025, 3, 7), QTime(14, 5, 9));  // local time
    EXPECT_EQ(FileNamer::fallbackBase(QStringLiteral("intro\n## Plan: Q3\nbody"), QStringLiteral("Clip"), at), "Q3");
    EXPECT_EQ(FileNamer::fallbackBase(QStringLiteral("#\nbody"), QStringLiteral("Clip"), at), "Clip");
    EXPECT_EQ(FileNamer::fallbackBase(QStringLiteral("\n  \n first line \nsecond"), QStringLiteral("Clip"), at), "first line");
    EXPECT_EQ(FileNamer::fallbackBase(QString(), QString(), at), "Quillory 2025-03-07 at 14.05.09");
    EXPECT_EQ(FileNamer::datedBase(QStringLiteral("Clip"), at), "Clip 2025-03-07 at 14.05.09");
}

TEST(FileNamerTest, DeterministicNamingNeverAsksTheModelAndKeepsThePinnedFormat) {
    ScriptedModel model;
    model.reply = QStringLiteral("{\"filename\": \"Model Name\", \"extension\": \"txt\"}");
    const auto named = testing_support::waitFor(FileNamer::name(QStringLiteral("# Shopping\n- eggs"), QStringLiteral("Clip"),
                                                                QStringLiteral("CSV"), true, model.completer()));
    EXPECT_EQ(named, (FileNamer::Named{QStringLiteral("Shopping"), QStringLiteral("csv")}));
    EXPECT_EQ(model.calls, 0);

    const auto detected = testing_support::waitFor(
        FileNamer::name(QStringLiteral("# Shopping\n- eggs"), QStringLiteral("Clip"), std::nullopt, true, model.completer()));
    EXPECT_EQ(detected.ext, "md");
}

TEST(FileNamerTest, ModelNamesTheFileWithinTheRules) {
    ManualClock clock;
    ScriptedModel model;
    model.reply = QStringLiteral("Here you go:\n{\"filename\": \"../Weekly Notes.md\", \"extension\": \"markdown\"}");
    const QString content = QString(2500, QLatin1Char('x'));
    auto named = testing_support::waitFor(FileNamer::name(content, QStringLiteral("Clip"), std::nullopt, false, model.completer(), &clock));
    EXPECT_EQ(named, (FileNamer::Named{QStringLiteral("Weekly Notes"), QStringLiteral("md")}));
    EXPECT_EQ(model.calls, 1);
    EXPECT_EQ(model.lastInstructions, FileNamer::namingInstructions());
    EXPECT_EQ(model.lastInstructions.toUtf8().size(), 330);
    EXPECT_EQ(model.lastPrompt.size(), 2000);

    // A pinned format wins over the model's choice.
    named = testing_support::waitFor(FileNamer::name(content, QStringLiteral("Clip"), QStringLiteral("txt"), false, model.completer(), &clock));
    EXPECT_EQ(named.ext, "txt");

    // Members of the wrong type, unknown formats and silent engines fall back to the text itself.
    for (const std::optional<QString>& reply :
         {std::optional<QString>(QStringLiteral("{\"filename\": 42, \"extension\": \"pdf\"}")),
          std::optional<QString>(QStringLiteral("no json here")), std::optional<QString>()}) {
        model.reply = reply;
        named = testing_support::waitFor(
            FileNamer::name(QStringLiteral("a,b\nc,d"), QStringLiteral("Clip"), std::nullopt, false, model.completer(),
                            &clock));
        EXPECT_EQ(named, (FileNamer::Named{QStringLiteral("a,b"), QStringLiteral("csv")}));
    }
}
