#include "Dictation/DictationSegments.h"

#include "Platform/StoredSettings.h"
#include "Platform/UserDefaults.h"

#include <QLocale>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace DictationSegments {

using DictationAutomation::Step;

bool isActive(const UserDefaults& defaults) {
    if (!StoredSettings::boolean(kModeKey, defaults) || !StoredSettings::boolean(kAutomationKey, defaults)) return false;
    return !deliverySteps(DictationAutomation::activeSteps(DictationAutomation::steps(defaults)), true).isEmpty();
}

double sessionEnd(const UserDefaults& defaults) { return StoredSettings::real(kEndKey, defaults); }

bool mayPaste(const std::optional<QString>& pinnedBundleID, const std::optional<QString>& frontmostBundleID) {
    return pinnedBundleID && !pinnedBundleID->isEmpty() && frontmostBundleID && *pinnedBundleID == *frontmostBundleID;
}

QList<Step> deliverySteps(const QList<Step>& steps, bool canPaste) {
    QList<Step> out;
    for (const Step& s : steps) {
        if (s.kind == Step::Kind::action) continue;
        const Step d = (s.kind == Step::Kind::paste && !canPaste) ? Step::copy() : s;
        if (!out.isEmpty() && out.last() == d) continue;
        out.append(d);
    }
    return out;
}

namespace {
QString countPart(int segments) {
    return QString::number(segments) + QStringLiteral(" segment") + (segments == 1 ? QString() : QStringLiteral("s"));
}
}  // namespace

QString note(int segments, const Outcome& outcome) {
    const QString count = countPart(segments);
    switch (outcome.kind) {
    case Outcome::Kind::pasted: return count + QStringLiteral(" · pasted into ") + outcome.detail;
    case Outcome::Kind::heldBack: return count + QStringLiteral(" · copied — ") + outcome.detail + QStringLiteral(" wasn’t frontmost");
    case Outcome::Kind::failed: return count + QStringLiteral(" · ") + outcome.detail;
    case Outcome::Kind::copied: return count + QStringLiteral(" · copied");
    case Outcome::Kind::needsAccessibility: return count + QStringLiteral(" · copied — pasting needs XTEST and RECORD");
    }
    return count;
}

QString summaryLabel(int segments) { return QStringLiteral("Delivered ") + countPart(segments); }

QString label(double seconds) {
    const QString number = seconds == std::floor(seconds) ? QString::number(qint64(seconds)) : QString::number(seconds, 'g', QLocale::FloatingPointShortest);
    return number + QStringLiteral(" second") + (seconds == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace DictationSegments
