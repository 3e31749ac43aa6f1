#include "Actions/FailureMessage.h"

#include "Providers/OllamaProvider.h"

#include <QStringList>

namespace FailureMessage {

namespace {

const QString kNoModelsInstalled = QStringLiteral("no models installed");
const QString kNotDownloaded = QStringLiteral("not downloaded");

// A reason that starts with one of these reads as a predicate after the engine's name.
const QStringList& verbs() {
    static const QStringList list{QStringLiteral("declined"), QStringLiteral("returned"), QStringLiteral("dropped"),
                                  QStringLiteral("duplicated"), QStringLiteral("produced")};
    return list;
}

QString sentence(const Engine& engine) {
    for (const QString& verb : verbs()) {
        if (engine.reason.startsWith(verb, Qt::CaseSensitive)) return engine.name + QLatin1Char(' ') + engine.reason;
    }
    return engine.name + QStringLiteral(": ") + engine.reason;
}

QString colonParts(const QList<Engine>& engines) {
    QStringList parts;
    for (const Engine& e : engines) parts << e.name + QStringLiteral(": ") + e.reason;
    return parts.join(QStringLiteral("; "));
}

}  // namespace

QString compose(const QList<Engine>& failures, const QList<Engine>& unavailable) {
    QString message;
    if (failures.size() == 1) {
        message = sentence(failures.first());
    } else if (failures.isEmpty()) {
        if (unavailable.isEmpty()) return QStringLiteral("no AI engine is available");
        // Nothing can run at all: say how to get an engine, as the Engine pane does.
        return QStringLiteral("No AI engine is available \u2014 ") + colonParts(unavailable) +
               QStringLiteral(". Install Ollama and run `") + OllamaProvider::kPullCommand +
               QStringLiteral("`, or download the local model in Settings \u2192 Engine.");
    } else {
        message = QStringLiteral("No engine succeeded \u2014 ") + colonParts(failures);
    }

    bool localModelMissing = false;
    bool ollamaEmpty = false;
    for (const Engine& e : unavailable) {
        if (e.id == QLatin1String("mlx") && e.reason == kNotDownloaded) localModelMissing = true;
        if (e.id == QLatin1String("ollama") && e.reason == kNoModelsInstalled) ollamaEmpty = true;
    }
    for (const Engine& e : unavailable) {
        if (e.id == QLatin1String("ollama")) {
            if (e.reason == kNoModelsInstalled)
                message += QStringLiteral(
                    ". Ollama is installed but has no models \u2014 pull one to give Quillory an alternative AI engine.");
            else if (!localModelMissing)
                message += QStringLiteral(
                    ". As an alternative, consider installing Ollama \u2014 this enables Quillory to use alternative AI "
                    "models.");
        } else if (e.id == QLatin1String("mlx") && e.reason == kNotDownloaded) {
            if (!ollamaEmpty)
                message += QStringLiteral(
                    ". Tip: download the built-in local model in Settings \u2192 Engine to give Quillory a backup "
                    "engine.");
        } else {
            message += QStringLiteral(" (") + e.reason + QLatin1Char(')');
        }
    }
    return message;
}

}  // namespace FailureMessage
