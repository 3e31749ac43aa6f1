#include "Dictation/DictationController.h"

#include "Platform/SpeechEngine.h"

#include <QLocale>

namespace {
QString languageOf(const QString& id) { return id.section(u'-', 0, 0); }
}  // namespace

std::optional<QString> DictationController::pickLocale(const QStringList& supported, const QString& current) {
    for (const QString& l : supported)
        if (l == current) return l;
    const QString language = languageOf(current);
    if (!language.isEmpty())
        for (const QString& l : supported)
            if (languageOf(l) == language) return l;
    for (const QString& l : supported)
        if (l == QStringLiteral("en-US")) return l;
    if (supported.isEmpty()) return std::nullopt;
    return supported.first();
}

QCoro::Task<bool> DictationController::isModelInstalled(SpeechEngine& engine, const QString& locale) {
    const QStringList installed = co_await engine.installedLocales();
    co_return installed.contains(locale);
}

QString DictationController::currentLocaleId() {
    // bcp47Name() drops the territory where the language alone is unambiguous; name() keeps it.
    return QLocale::system().name().replace(u'_', u'-');
}

void DictationController::start() {
    if (m_status != Status::idle) return;
    if (onFailed) onFailed(kUnavailableMessage, false);
}

void DictationController::stop() {
    if (m_status == Status::idle || m_status == Status::finishing) return;
    setStatus(Status::idle);
}

void DictationController::cancel() {
    if (m_status == Status::idle || m_status == Status::finishing) return;
    setStatus(Status::idle);
}

void DictationController::setStatus(Status status) {
    if (m_status == status) return;
    m_status = status;
    if (onStatusChange) onStatusChange(status);
}
