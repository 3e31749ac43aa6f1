#include "Dictation/DictationAutomation.h"

#include "Platform/UserDefaults.h"

namespace DictationAutomation {

void removeSteps(const QString& actionID, UserDefaults& defaults) {
    const QString key = QStringLiteral("dictationAutomationSteps");
    const auto steps = defaults.stringArray(key);
    if (!steps) return;
    const QString on = QStringLiteral("action:") + actionID;
    const QString off = QStringLiteral("off:") + on;
    QStringList kept;
    for (const QString& step : *steps)
        if (step != on && step != off) kept.append(step);
    if (kept.size() != steps->size()) defaults.set(key, kept);
}

}  // namespace DictationAutomation
