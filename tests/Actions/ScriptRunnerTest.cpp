#include "Actions/ScriptRunner.h"

#include "Platform/SystemClock.h"
#include "support/EventLoopUtil.h"
#include "support/TestPaths.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }



// Each test has a runner of its own; its wall-clock kill runs on the real clock.
class ScriptRunnerTest : public ::testing::Test {
protected:
    SystemClock clock;
    ScriptRunner runner{testing_support::scriptHelperProgram(), clock};

    ScriptResult runScript(const QString& source, const QString& input = QStringLiteral("abc")) {
        return testing_support::waitFor(runner.run(source, input));
    }
};

TEST_F(ScriptRunnerTest, ResultsAreConvertedToText) {
    struct Case {
        const char* source;
        const char* input;
        const char* output;
    };
    const Case cases[] = {
        {"function transform(input) { return input.toUpperCase(); }", "uppercase me", "UPPERCASE ME"},
        {"function transform(input) { return null; }", "x", ""},
        {"function transform(input) { return undefined; }", "x", ""},
        {"function transform(input) { }", "x", ""},
        {"function transform(input) { return 42; }", "x", "42"},
        {"function transform(input) { return true; }", "x", "true"},
        {"function transform(input) { return [1, 2]; }", "x", "1,2"},
        {"function transform(input) { return Object.create(null); }", "x", ""},
        {"var transform = function (s) { return typeof s + ':' + s.length; };", "héllo", "string:5"},
    };
    for (const Case& c : cases) {
        ScriptResult result = runScript(QString::fromUtf8(c.source), QString::fromUtf8(c.input));
        ASSERT_TRUE(result.isSuccess()) << c.source << " -> " << result.error()->description().toStdString();
        EXPECT_EQ(result.output(), QString::fromUtf8(c.output)) << c.source;
    }
}

TEST_F(ScriptRunnerTest, TheLanguageLevelTheBuilderPromisesRuns) {
    // ECMAScript 2016 with "??" and "?.", as the builder's instructions tell the model.
    const struct {
        const char* source;
        const char* output;
    } cases[] = {
        {"function transform(input) { return String(2 ** 10); }", "1024"},
        {"function transform(input) { return [1, 2].includes(2) ? 'yes' : 'no'; }", "yes"},
        {"var transform = (s) => { let n = s.length; const m = `${s}:${n}`; return m; };", "abc:3"},
        {"function transform(input) { const [a, ...rest] = input; return rest.join('') + a; }", "bca"},
        {"function transform(input) { const o = null; return o?.name ?? 'none'; }", "none"},
    };
    for (const auto& c : cases) {
        ScriptResult result = runScript(QString::fromUtf8(c.source));
        ASSERT_TRUE(result.isSuccess()) << c.source << " -> " << result.error()->description().toStdString();
        EXPECT_EQ(result.output(), QString::fromUtf8(c.output)) << c.source;
    }
}

TEST_F(ScriptRunnerTest, FailuresCarryTheirReason) {
    ScriptResult thrown = runScript(QStringLiteral("function transform(input) { throw new Error('no dates here'); }"));
    ASSERT_FALSE(thrown.isSuccess());
    EXPECT_EQ(thrown.error()->kind(), ScriptError::Kind::exception);
    EXPECT_EQ(thrown.error()->description(), QStringLiteral("Error: no dates here"));

    ScriptResult thrownString = runScript(QStringLiteral("function transform(input) { throw 'plain words'; }"));
    ASSERT_FALSE(thrownString.isSuccess());
    EXPECT_EQ(thrownString.error()->description(), QStringLiteral("plain words"));

    // The top level throws after defining transform: the run still fails.
    ScriptResult topLevel = runScript(QStringLiteral("function transform(input) { return input; }\nthrow 'setup failed';"));
    ASSERT_FALSE(topLevel.isSuccess());
    EXPECT_EQ(topLevel.error()->description(), QStringLiteral("setup failed"));

    ScriptResult syntax = runScript(QStringLiteral("function transform(input) { return input"));
    ASSERT_FALSE(syntax.isSuccess());
    EXPECT_EQ(syntax.error()->kind(), ScriptError::Kind::exception);
    EXPECT_TRUE(syntax.error()->description().contains(QStringLiteral("SyntaxError")));

    ScriptResult missing = runScript(QStringLiteral("function convert(input) { return input; }"));
    ASSERT_FALSE(missing.isSuccess());
    EXPECT_EQ(missing.error()->kind(), ScriptError::Kind::noFunction);
    EXPECT_EQ(missing.error()->description(), QStringLiteral("the script must define a transform(input) function"));
}

TEST_F(ScriptRunnerTest, NothingOfOneRunSurvivesIntoTheNext) {
    const QString source = QStringLiteral(
        "var counter = (typeof counter === 'number') ? counter + 1 : 1;"
        "Object.prototype.leak = 'x';"
        "function transform(input) { return String(counter) + ({}).leak; }");
    EXPECT_EQ(runScript(source).output(), QStringLiteral("1x"));
    EXPECT_EQ(runScript(source).output(), QStringLiteral("1x"));
    EXPECT_EQ(runScript(QStringLiteral("function transform(input) { return String(({}).leak); }")).output(),
              QStringLiteral("undefined"));
}

TEST_F(ScriptRunnerTest, TheSandboxOffersNoFilesNetworkOrHostObjects) {
    ScriptResult result = runScript(QStringLiteral(
        "function transform(input) {"
        "  return [typeof console, typeof print, typeof Qt, typeof XMLHttpRequest, typeof fetch,"
        "          typeof require, typeof setTimeout, typeof gc, typeof qsTr, typeof window].join(',');"
        "}"));
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(result.output(), QStringLiteral("undefined,undefined,undefined,undefined,undefined,"
                                              "undefined,undefined,undefined,undefined,undefined"));

    // Loading a module from disk is not possible from a script.
    ScriptResult import = runScript(QStringLiteral(
        "var loaded = 'no'; import('/etc/hostname').then(function () { loaded = 'yes'; });"
        "function transform(input) { return loaded; }"));
    EXPECT_FALSE(import.isSuccess() && import.output() == QStringLiteral("yes"));
}

// An endless loop stops at the limit, and the event loop of the calling thread keeps running.
TEST_F(ScriptRunnerTest, EndlessLoopsStopAtTheLimitWithoutBlockingTheCaller) {
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);

    QElapsedTimer elapsed;
    elapsed.start();
    ScriptResult looped = runScript(QStringLiteral("function transform(input) { while (true) {} }"));
    const qint64 loopMs = elapsed.elapsed();
    ASSERT_FALSE(looped.isSuccess());
    EXPECT_EQ(looped.error()->kind(), ScriptError::Kind::exception);
    EXPECT_GE(loopMs, ScriptRunner::kTimeLimitMs - 50);
    // Roughly fifty ticks fit in the second; a blocked event loop would have seen none.
    EXPECT_GE(ticks, 10);

    ticks = 0;
    auto problem = testing_support::waitFor(runner.validate(QStringLiteral("while (true) {}\nfunction transform(input) { return input; }")));
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(*problem, QStringLiteral("the script must parse and define a transform(input) function"));
    EXPECT_GE(ticks, 10);
}

TEST_F(ScriptRunnerTest, ValidationFindsTheFirstProblem) {
    struct Case {
        const char* source;
        const char* answer;  // nullptr: passes
    };
    const Case cases[] = {
        {"function transform(input) { while (true) {} return fetch(input); }",
         "the script uses fetch, which does not exist in the sandbox — there is no browser or network; "
         "to open or search something, return the https:// URL instead"},
        {"function transform(input) { new Audio(input); return input; }",
         "the script uses new Audio, which does not exist in the sandbox — there is no browser or network; "
         "to open or search something, return the https:// URL instead"},
        {"function transform(input) { if (input instanceof String) return input; return input; }",
         "`input` is always a plain string primitive, so `instanceof String` is always false and the function "
         "never runs — drop the check (typeof input is always \"string\")"},
        {"function transform(input) { return 'x'; }",
         "the function never uses `input` — the result must be built from the copied text; for delivery actions, "
         "`return input` is the whole script"},
        {"function transform(input) { return input", "the script must parse and define a transform(input) function"},
        {"var transform = 5; // input, input", "the script must parse and define a transform(input) function"},
        {"function transform(input) { if (input.length > 20) throw new Error('too long'); return input; }",
         "transform(\"https://example.com/p?q=test…\") threw: Error: too long"},
        {"function transform(input) { return ' '; } // input", "the script returned an empty result for every sample input "
         "(a URL, prose, a timestamp, an email, a tracking number) — its matching logic probably never matches anything"},
        {"function transform(input) { return 'same'; } // input", "the script returns the identical output for every input — "
         "it ignores the copied text; build the result from `input` (for delivery actions, `return input` is enough)"},
        {"function transform(input) { return input; }", nullptr},
        // The second occurrence of the word may sit inside a longer one.
        {"function transform(input) { var inputs = 1; return arguments[0]; }", nullptr},
    };
    for (const Case& c : cases) {
        auto answer = testing_support::waitFor(runner.validate(QString::fromUtf8(c.source)));
        if (!c.answer) {
            EXPECT_FALSE(answer.has_value()) << c.source << " -> " << answer->toStdString();
        } else {
            ASSERT_TRUE(answer.has_value()) << c.source;
            EXPECT_EQ(*answer, QString::fromUtf8(c.answer)) << c.source;
        }
    }
}

TEST_F(ScriptRunnerTest, PreviewGivesEverySampleEvenAfterAFailure) {
    auto pairs = testing_support::waitFor(runner.preview(QStringLiteral(
        "function transform(input) { if (input.indexOf('hello') === 0) throw new Error('prose'); return input.length; }")));
    ASSERT_EQ(pairs.size(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(pairs[i].input, ScriptRunner::smokeInputs()[i]);
    EXPECT_EQ(pairs[0].output, QStringLiteral("28"));
    EXPECT_EQ(pairs[1].output, QStringLiteral("error: Error: prose"));
    EXPECT_EQ(pairs[2].output, QStringLiteral("10"));
    EXPECT_EQ(pairs[4].output, QStringLiteral("18"));
}

namespace {

// The script helpers this process has started and not yet reaped.
int helperChildren() {
    int count = 0;
    const QString self = QString::number(QCoreApplication::applicationPid());
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QString line = QString::fromUtf8(stat.readAll());
        // "pid (comm) state ppid …": the name may hold spaces, so read from the last parenthesis.
        const qsizetype close = line.lastIndexOf(QLatin1Char(')'));
        const QStringList rest = line.mid(close + 2).split(QLatin1Char(' '));
        if (rest.size() > 1 && rest[1] == self && line.contains(QStringLiteral("(quillory-script"))) ++count;
    }
    return count;
}

int threadCount() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("Threads:")) return line.mid(8).trimmed().toInt();
    return -1;
}

}  // namespace

// Scripts that crash the engine, recurse without a guard or ask for gigabytes end only their
// helper: each run fails with its reason, this process carries on, and nothing is left running.
TEST_F(ScriptRunnerTest, HostileScriptsFailWithTheirReasonAndLeaveNothingBehind) {
    struct Case {
        const char* name;
        const char* source;
    };
    const Case cases[] = {
        {"nested arrays", "function transform(i){var a=[];for(var k=0;k<20000;k++)a=[a];return String(a)+i}"},
        {"proxy chain", "function transform(i){var p={};for(var k=0;k<200000;k++)p=new Proxy(p,{});return String(p.x)+i}"},
        {"nested groups", "function transform(i){var r=new RegExp('('.repeat(100000)+')'.repeat(100000));return String(r.test(i))}"},
        {"huge array", "function transform(i){var a=[];a.length=2**32-1;a.fill(1);return i}"},
        {"huge string", "function transform(i){return \"x\".repeat(2**30)+i}"},
    };
    runScript(QStringLiteral("function transform(input) { return input; }"));
    const int threadsBefore = threadCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptResult result = runScript(QString::fromUtf8(c.source));
        ASSERT_FALSE(result.isSuccess()) << result.output().left(80).toStdString();
        EXPECT_EQ(result.error()->kind(), ScriptError::Kind::exception);
        EXPECT_FALSE(result.error()->description().isEmpty());
        EXPECT_LE(helperChildren(), 1);
    }
    // After all of them an ordinary script runs as before.
    ScriptResult plain = runScript(QStringLiteral("function transform(input) { return input.toUpperCase(); }"), QStringLiteral("still here"));
    ASSERT_TRUE(plain.isSuccess()) << plain.error()->description().toStdString();
    EXPECT_EQ(plain.output(), QStringLiteral("STILL HERE"));
    EXPECT_EQ(threadCount(), threadsBefore);
    // Only the helper waiting for the next run is left.
    EXPECT_TRUE(testing_support::spinUntil([] { return helperChildren() <= 1; }, 5000));
}
