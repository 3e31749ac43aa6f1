#pragma once

#include "Dictation/DictationSteps.h"

#include <QString>

#include <optional>
#include <variant>

class UserDefaults;

// The rules of segmented delivery: whether it is in force, how long the ending silence is, which
// steps apply to a segment, and the texts that report delivered segments.
namespace DictationSegments {

inline const QString kModeKey = QStringLiteral("dictationSegmentMode");
inline const QString kAutomationKey = QStringLiteral("dictationAutomationEnabled");
inline const QString kEndKey = QStringLiteral("dictationSegmentEndSeconds");

struct Outcome {
    enum class Kind { pasted, heldBack, failed, copied, needsAccessibility };
    Kind kind = Kind::copied;
    QString detail;  // the app for pasted and heldBack, the message for failed
    bool operator==(const Outcome&) const = default;
};

bool isActive(const UserDefaults& defaults);
double sessionEnd(const UserDefaults& defaults);
bool mayPaste(const std::optional<QString>& pinnedBundleID, const std::optional<QString>& frontmostBundleID);
QList<DictationAutomation::Step> deliverySteps(const QList<DictationAutomation::Step>& steps, bool canPaste);
QString note(int segments, const Outcome& outcome);
QString summaryLabel(int segments);
QString label(double seconds);

}  // namespace DictationSegments
