#include "Actions/FileNamer.h"

#include "Actions/CommandEnvelope.h"
#include "Actions/FileFormat.h"
#include "Actions/FormatDetector.h"
#include "Base/CancellationToken.h"
#include "Base/Clock.h"
#include "Base/Required.h"
#include "Base/TextUtil.h"
#include "Actions/EngineLoop.h"

#include <QRegularExpression>
#include <QTimer>

#include <coroutine>
#include <memory>
#include <utility>

namespace FileNamer {

QString namingInstructions() {
    return QStringLiteral(
        "You name a file for a document. Reply with ONE JSON object and nothing else:\n"
        "{\"filename\": \"<a short, descriptive name, 3-6 words>\", \"extension\": \"<md|txt|json|csv|html>\"}\n"
        "Use Title Case or hyphens in the filename. Never include a path or a file extension inside \"filename\". "
        "Choose the extension that matches the document's format.");
}

std::optional<QString> sanitize(const QString& proposed) {
    static const QRegularExpression separators(QStringLiteral("[/:\\\\]"));
    const QStringList parts = proposed.split(separators, Qt::SkipEmptyParts);
    QString text = parts.isEmpty() ? QString() : parts.last();

    QString cleaned;
    for (const char32_t c : text.toUcs4()) {
        const auto category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            cleaned.append(QLatin1Char(' '));
        else
            cleaned.append(QString::fromUcs4(&c, 1));
    }
    text = cleaned.split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(' '));

    const QString lower = text.toLower();
    for (const QString& ext : FileFormat::allowed()) {
        if (lower.endsWith(QLatin1Char('.') + ext)) {
            text.chop(ext.size() + 1);
            break;
        }
    }
    qsizetype dots = 0;
    while (dots < text.size() && text[dots] == QLatin1Char('.')) ++dots;
    text.remove(0, dots);
    text = TextUtil::trimmedSpacesAndTabs(text);
    if (text.isEmpty()) return std::nullopt;
    return TextUtil::trimmedSpacesAndTabs(TextUtil::prefixCharacters(text, 60));
}

QString fallbackBase(const QString& content, const QString& titleHint, const QDateTime& now) {
    const QStringList lines = FormatDetector::lines(content);
    QString chosen;
    bool found = false;
    for (const QString& line : lines) {
        if (!line.startsWith(QLatin1Char('#'))) continue;
        qsizetype hashes = 0;
        while (hashes < line.size() && line[hashes] == QLatin1Char('#')) ++hashes;
        chosen = TextUtil::trimmedSpacesAndTabs(line.mid(hashes));
        if (chosen.isEmpty()) chosen = titleHint;
        found = true;
        break;
    }
    if (!found) {
        chosen = titleHint;
        for (const QString& line : lines)
            if (!line.isEmpty()) {
                chosen = line;
                break;
            }
    }
    if (auto clean = sanitize(chosen)) return *clean;
    return datedBase(QStringLiteral("Quillory"), now);
}

namespace {

// The model's answer or the deadline, whichever comes first. Shared with the completion, which
// may outlive the wait (the completer itself is kept here, so its captures stay valid).
struct NamingRace {
    Completer complete;
    CancellationToken cancellation;
    std::optional<QString> reply;
    bool ended = false;
    std::coroutine_handle<> waiter;

    void end() {
        if (ended) return;
        ended = true;
        // Resumed from the event loop: the deadline's timer or the completion may still be on the stack.
        if (auto h = std::exchange(waiter, {})) QTimer::singleShot(0, [h] { h.resume(); });
    }
};

QCoro::Task<> askModel(std::shared_ptr<NamingRace> race, QString instructions, QString prompt) {
    std::optional<QString> reply;
    try {
        // A named task: temporaries inside a co_await expression are not safe with this compiler.
        QCoro::Task<std::optional<QString>> asked =
            race->complete(std::move(instructions), std::move(prompt), race->cancellation);
        reply = co_await asked;
    } catch (...) {
    }
    if (!race->ended) race->reply = std::move(reply);
    race->end();
}

}  // namespace

Completer askingEngines(EngineList engines) {
    return [engines = std::move(engines)](QString instructions, QString prompt, CancellationToken cancellation) {
        return EngineLoop::complete(engines, std::move(instructions), std::move(prompt), std::nullopt,
                                    std::move(cancellation));
    };
}

QCoro::Task<Named> name(QString content, QString titleHint, std::optional<QString> pinnedFormat, bool deterministic,
                        Completer complete, Clock* clock) {
    const std::optional<QString> pinned = FileFormat::normalized(pinnedFormat);
    if (deterministic || !complete)
        co_return Named{fallbackBase(content, titleHint), pinned.value_or(FormatDetector::detect(content))};

    auto race = std::make_shared<NamingRace>();
    race->complete = std::move(complete);
    // A model that never answers must not keep the file from being written.
    std::weak_ptr<NamingRace> weak = race;
    const std::unique_ptr<ClockTimer> deadline = required(clock, "clock").schedule(kModelDeadlineSeconds, [weak] {
        if (auto r = weak.lock()) {
            r->cancellation.cancel();
            r->end();
        }
    });
    askModel(race, namingInstructions(), TextUtil::prefixCharacters(content, 2000));
    struct Awaiter {
        NamingRace* race;
        bool await_ready() const noexcept { return race->ended; }
        void await_suspend(std::coroutine_handle<> h) const { race->waiter = h; }
        void await_resume() const noexcept {}
    };
    co_await Awaiter{race.get()};
    const std::optional<QString> reply = race->reply;

    std::optional<QString> modelBase;
    std::optional<QString> modelExt;
    if (reply) {
        if (auto object = CommandEnvelope::firstJSONObject(*reply)) {
            const auto filename = object->find("filename");
            if (filename != object->end() && filename->is_string())
                modelBase = sanitize(QString::fromStdString(filename->get<std::string>()));
            const auto extension = object->find("extension");
            if (extension != object->end() && extension->is_string())
                modelExt = FileFormat::normalized(QString::fromStdString(extension->get<std::string>()));
        }
    }
    Named named;
    named.ext = pinned ? *pinned : modelExt ? *modelExt : FormatDetector::detect(content);
    named.base = modelBase ? *modelBase : fallbackBase(content, titleHint);
    co_return named;
}

}  // namespace FileNamer
