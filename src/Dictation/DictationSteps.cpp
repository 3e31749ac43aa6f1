#include "Dictation/DictationSteps.h"

#include "Base/TextUtil.h"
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

QList<ConfiguredStep> Template::configuredSteps() const {
    QList<ConfiguredStep> out;
    for (const Step& s : steps) out.append({s, true});
    return out;
}

const QList<Template>& templates() {
    static const QList<Template> all{
        {QStringLiteral("copy-fix-paste"), QStringLiteral("Copy, Fix & Paste"),
         QStringLiteral("Puts what you said on the clipboard, fixes the spelling and grammar, then pastes the corrected "
                        "text into the app you were in. The paste step needs the X server’s XTEST and RECORD extensions."),
         QStringLiteral("wand.and.stars"), {Step::copy(), Step::action(QStringLiteral("fix")), Step::paste()}},
        {QStringLiteral("fix-copy"), QStringLiteral("Fix & Copy"),
         QStringLiteral("Fixes the spelling and grammar and leaves the result on the clipboard for you to paste "
                        "yourself — no keyboard extensions needed."),
         QStringLiteral("doc.on.clipboard"), {Step::action(QStringLiteral("fix")), Step::copy()}},
        {QStringLiteral("paste-as-spoken"), QStringLiteral("Paste as Spoken"),
         QStringLiteral("Pastes the transcript exactly as dictated. Nothing is sent to a model, so there is nothing to "
                        "wait for."),
         QStringLiteral("text.insert"), {Step::paste()}},
    };
    return all;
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
    return templates().constFirst().configuredSteps();
}

QList<Step> activeSteps(const QList<ConfiguredStep>& steps) {
    QList<Step> out;
    for (const ConfiguredStep& s : steps)
        if (s.enabled) out.append(s.step);
    return out;
}

std::optional<Template> matchingTemplate(const QList<ConfiguredStep>& configured) {
    for (const Template& t : templates())
        if (t.configuredSteps() == configured) return t;
    return std::nullopt;
}

void removeSteps(const QString& actionID, UserDefaults& defaults) {
    const QList<ConfiguredStep> all = steps(defaults);
    QList<ConfiguredStep> kept;
    for (const ConfiguredStep& s : all)
        if (s.step.kind != Step::Kind::action || s.step.actionID != actionID) kept.append(s);
    if (kept.size() != all.size()) defaults.set(kStepsKey, encode(kept));
}

}  // namespace DictationAutomation
