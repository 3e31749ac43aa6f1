#include "Dictation/DictationSetupTrace.h"

#include <QStringList>

#include <cmath>

QString DictationSetupTrace::stepName(Step step) {
    switch (step) {
    case Step::permission: return QStringLiteral("permission");
    case Step::locale: return QStringLiteral("locale");
    case Step::installed: return QStringLiteral("installed");
    case Step::assets: return QStringLiteral("assets");
    case Step::format: return QStringLiteral("format");
    case Step::context: return QStringLiteral("context");
    case Step::analyzer: return QStringLiteral("analyzer");
    case Step::microphone: return QStringLiteral("microphone");
    }
    return {};
}

QString DictationSetupTrace::ms(double seconds) {
    // std::round rounds halves away from zero.
    return QString::number(qint64(std::round(seconds * 1000.0))) + QStringLiteral("ms");
}

QString DictationSetupTrace::summary() const {
    if (entries.isEmpty()) return QStringLiteral("no steps recorded");
    QStringList parts;
    double sum = 0;
    for (const Entry& e : entries) {
        QString part = stepName(e.step) + u' ' + ms(e.seconds);
        if (e.cached) part += QStringLiteral(" (cached)");
        parts.append(part);
        sum += e.seconds;
    }
    const QString joined = parts.join(QStringLiteral(", "));
    if (!elapsedSeconds) return QStringLiteral("total ") + ms(sum) + QStringLiteral(" — ") + joined;
    return QStringLiteral("elapsed ") + ms(*elapsedSeconds) + QStringLiteral(" (steps ") + ms(sum) +
           QStringLiteral(") — ") + joined;
}
