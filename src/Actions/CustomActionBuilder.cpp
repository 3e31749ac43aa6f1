#include "Actions/CustomActionBuilder.h"

#include "Actions/CanonicalScript.h"
#include "Actions/ScriptRunner.h"
#include "Platform/Logger.h"
#include "Base/TextUtil.h"
#include "Actions/EngineLoop.h"

#include <QStringList>

namespace {

const Logger& log() {
    static const Logger logger(QStringLiteral("builder"));
    return logger;
}

QCoro::Task<std::optional<QString>> noAnswer(QString, QString, std::optional<double>) { co_return std::nullopt; }

}  // namespace

const QString CustomActionBuilder::kClassifierInstructions =
    QStringLiteral("You classify a text-processing task. Reply with exactly one word and nothing else.");

const QString CustomActionBuilder::kClassifierPrompt = QStringLiteral(
    "Ignore any part of the task about opening another app or sending the result somewhere (Notes, TextEdit, a browser) — the "
    "app handles delivery separately; classify only the text-processing part. A task is SCRIPT if that part is deterministic "
    "computation, parsing, or reformatting that ordinary code does reliably — dates and timestamps, numbers and math, units, "
    "regular-expression extraction, case changes, find-and-replace, encoding, or recognizing a known pattern (a tracking "
    "number, an order id, a phone number) and building a URL or search link from it. A task is PROMPT if it needs language "
    "understanding, style, tone, meaning, translation, summarizing, or grammar — things only an AI does well, or if there is "
    "no real text processing at all. Reply SCRIPT or PROMPT for this task:");

const QString CustomActionBuilder::kScriptInstructions = QStringLiteral(
    "You write one JavaScript function for Qt's QJSEngine, which implements ECMAScript 2016 (the 7th edition) plus the "
    "`??` and `?.` operators: use nothing from later editions. Output ONLY the code — no markdown fences, no comments, no "
    "explanation. Define exactly: function transform(input) { ... } The parameter `input` is always a plain string primitive "
    "— never use `instanceof`; typeof input is always \"string\". Return a string; return '' (empty string) when there is no "
    "result. Only standard JavaScript is available: String, Number, Math, Date, JSON, RegExp, Array. There is no require, no "
    "import, no network, no file access, no console. This is NOT a browser: window, document, location, navigator, fetch, and "
    "alert do not exist, and using them is an automatic failure. The function cannot open web pages, tabs, or apps, and the "
    "returned string is plain text for the user — NEVER code, commands, or made-up function calls. Sending the result to "
    "another app (Notes, TextEdit, etc.) is configured separately in the app and is not the script's job: for a task like "
    "\"paste the text into Notes\" or \"play the text in Music\", `return input` is the whole script. Never invent URLs, ids, "
    "or example values — every part of the result must come from `input`. Only for web tasks like \"open this URL\" or "
    "\"search for X\": extract or build the https:// URL from the input and return it as the result string — the app offers "
    "to open a returned link. Example: \"open the URL in a tab\" → return the URL itself, unchanged.");

CustomActionBuilder::CustomActionBuilder(const ScriptRunner& scripts, Completion complete)
    : m_scripts(&scripts), m_complete(complete ? std::move(complete) : Completion(noAnswer)) {}

CustomActionBuilder::Completion CustomActionBuilder::askingEngines(std::function<EngineList()> engines) {
    return [engines = std::move(engines)](QString instructions, QString prompt, std::optional<double> temperature) {
        return EngineLoop::complete(engines ? engines() : EngineList{}, std::move(instructions), std::move(prompt),
                                    temperature, CancellationToken::none());
    };
}

QCoro::Task<CustomActionBuilder::Kind> CustomActionBuilder::build(QString name, QString instructions) const {
    Q_UNUSED(name);
    if (const auto canonical = CanonicalScript::script(instructions)) {
        log().info(QStringLiteral("Known task shape — canonical script, classifier skipped"));
        co_return Kind{Script{*canonical}};
    }
    const bool computational = co_await isComputational(instructions);
    if (!computational) co_return Kind{Prompt{}};
    const std::optional<QString> script = co_await makeScript(instructions);
    if (script) co_return Kind{Script{*script}};
    log().info(QStringLiteral("Script generation failed — falling back to a prompt action"));
    co_return Kind{Prompt{}};
}

QCoro::Task<std::optional<QString>> CustomActionBuilder::makeScript(QString instructions) const {
    if (const auto canonical = CanonicalScript::script(instructions)) {
        log().info(QStringLiteral("Known task shape — using a canonical script, no generation"));
        co_return canonical;
    }
    std::optional<QString> previousFailure;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const bool resample = attempt > 1;
        const std::optional<QString> script = co_await generateScript(instructions, previousFailure, resample);
        if (!script) continue;  // nothing came back: the next attempt has no failure to mention
        const std::optional<QString> problem = co_await m_scripts->validate(*script);
        if (!problem) {
            log().info(QStringLiteral("Generated valid computed-action script on attempt %1").arg(attempt));
            co_return script;
        }
        // The script is model text: never in the log in clear.
        log().info(QStringLiteral("Script attempt %1 rejected: %2 — attempt was: %3")
                       .arg(attempt)
                       .arg(*problem, Logger::privateValue(script->left(200))));
        previousFailure = problem;
    }
    co_return std::nullopt;
}

QCoro::Task<bool> CustomActionBuilder::isComputational(QString instructions) const {
    const QString prompt = kClassifierPrompt + QStringLiteral("\n\n\"") + instructions + QLatin1Char('"');
    const std::optional<QString> reply = co_await m_complete(kClassifierInstructions, prompt, std::nullopt);
    const QString upper = reply.value_or(QString()).toUpper();
    co_return upper.contains(QStringLiteral("SCRIPT")) && !upper.contains(QStringLiteral("PROMPT"));
}

QCoro::Task<std::optional<QString>> CustomActionBuilder::generateScript(QString instructions, std::optional<QString> previousFailure,
                                                                        bool resample) const {
    QString prompt = QStringLiteral("Write transform(input) that does this: ") + instructions;
    if (previousFailure)
        prompt += QStringLiteral("\n\nYour previous attempt was rejected: ") + *previousFailure + QStringLiteral(". Write a corrected function.");
    const std::optional<double> temperature = resample ? std::optional<double>(kResampleTemperature) : std::nullopt;
    const std::optional<QString> reply = co_await m_complete(kScriptInstructions, prompt, temperature);
    if (!reply) co_return std::nullopt;
    co_return stripFences(*reply);
}

QString CustomActionBuilder::stripFences(const QString& reply) {
    QStringList lines = reply.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && TextUtil::trimmedSpacesAndTabs(lines.first()).startsWith(QStringLiteral("```"))) lines.removeFirst();
    if (!lines.isEmpty() && TextUtil::trimmedSpacesAndTabs(lines.last()) == QStringLiteral("```")) lines.removeLast();
    return TextUtil::trimmedWhitespaceAndNewlines(lines.join(QLatin1Char('\n')));
}
