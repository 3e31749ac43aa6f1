#pragma once

#include "Actions/TextAction.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Shared rules for running an action without the popup: finding it from what was typed, which
// actions cannot run that way, the language check and the plan for one AI-tools request.
namespace HeadlessActionRun {

// Why an action needs the popup.
struct Blocker {
    enum class Kind { delivers, imageChained, smartAction };
    Kind kind;
    QString destination;  // delivers
    bool operator==(const Blocker&) const = default;
};

// Why an action cannot run automatically.
struct AutoRunBlocker {
    enum class Kind { blocked, needsLanguage };
    Kind kind;
    Blocker blocker;  // blocked
    QString reason() const;
    bool operator==(const AutoRunBlocker&) const = default;
};

struct Plan {
    enum class Kind { run, reject };
    Kind kind;
    std::optional<TextAction> action;  // run
    std::optional<QString> language;   // run
    QString message;                   // reject
};

struct LanguageCheck {
    enum class Kind { ready, missing };
    Kind kind;
    std::optional<QString> language;  // ready
    QStringList choices;              // missing
    bool operator==(const LanguageCheck&) const = default;
};

// Who asks for a headless transform; only in-app runs may carry the working context.
enum class Caller { inApp, aiTools };

std::optional<TextAction> resolve(const QString& reference, const QList<TextAction>& actions);
std::optional<AutoRunBlocker> autoRunBlocker(const TextAction& action);
QList<TextAction> autoRunnableActions(const QList<TextAction>& actions);
LanguageCheck languageCheck(const TextAction& action, const std::optional<QString>& requested);
Plan plan(const std::optional<QString>& reference, const std::optional<QString>& language,
          const QList<TextAction>& actions);

}  // namespace HeadlessActionRun
