#include "Dictation/DictationAutomation.h"

#include "Platform/TextUtil.h"
#include "Platform/UserDefaults.h"

namespace DictationAutomation {

std::optional<Step> Step::parse(const QString& text) {
    const QString t = TextUtil::trimmedWhitespaceAndNewlines(text);
    if (t == QStringLiteral("copy")) return copy();
    if (t == QStringLiteral("paste")) return paste();
    const QString prefix = QStringLiteral("action:");
    if (t.startsWith(prefix) && t.size() > prefix.size()) return action(t.mid(prefix.size()));
    return std::nullopt;
}

QString Step::stored() const {
    switch (kind) {
    case Kind::copy: return QStringLiteral("copy");
    case Kind::paste: return QStringLiteral("paste");
    case Kind::action: return QStringLiteral("action:") + actionID;
    }
    return {};
}

QList<ConfiguredStep> decode(const QStringList& stored) {
    QList<ConfiguredStep> out;
    for (const QString& raw : stored) {
        QString s = TextUtil::trimmedWhitespaceAndNewlines(raw);
        bool enabled = true;
        if (s.startsWith(QStringLiteral("off:"))) {
            s = s.mid(4);
            enabled = false;
        }
        if (const auto step = Step::parse(s)) out.append({*step, enabled});
    }
    return out;
}

QStringList encode(const QList<ConfiguredStep>& steps) {
    QStringList out;
    for (const ConfiguredStep& s : steps) out.append((s.enabled ? QString() : QStringLiteral("off:")) + s.step.stored());
    return out;
}

QList<ConfiguredStep> steps(const UserDefaults& defaults) {
    if (const auto stored = defaults.stringArray(kStepsKey)) return decode(*stored);
    return {{Step::copy(), true}, {Step::action(QStringLiteral("fix")), true}, {Step::paste(), true}};
}

QList<Step> activeSteps(const QList<ConfiguredStep>& steps) {
    QList<Step> out;
    for (const ConfiguredStep& s : steps)
        if (s.enabled) out.append(s.step);
    return out;
}

void removeSteps(const QString& actionID, UserDefaults& defaults) {
    const auto steps = defaults.stringArray(kStepsKey);
    if (!steps) return;
    const QString on = QStringLiteral("action:") + actionID;
    const QString off = QStringLiteral("off:") + on;
    QStringList kept;
    for (const QString& step : *steps)
        if (step != on && step != off) kept.append(step);
    if (kept.size() != steps->size()) defaults.set(kStepsKey, kept);
}

}  // namespace DictationAutomation
