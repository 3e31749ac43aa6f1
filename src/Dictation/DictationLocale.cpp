#include "Dictation/DictationLocale.h"

#include "Platform/SpeechEngine.h"

#include <QLocale>

namespace DictationLocale {

namespace {
QString languageOf(const QString& id) { return id.section(u'-', 0, 0); }
}  // namespace

std::optional<QString> pick(const QStringList& supported, const QString& current) {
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

QCoro::Task<bool> isModelInstalled(SpeechEngine& engine, const QString& locale) {
    const QStringList installed = co_await engine.installedLocales();
    co_return installed.contains(locale);
}

QString currentId() {
    // bcp47Name() drops the territory where the language alone is unambiguous; name() keeps it.
    return QLocale::system().name().replace(u'_', u'-');
}

}  // namespace DictationLocale
