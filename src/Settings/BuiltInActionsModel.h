#pragma once

#include "Actions/CustomAction.h"
#include "Actions/TextAction.h"
#include "Settings/ActionDraft.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class ActionBuilderModel;
class DictationStepsModel;
class CustomActionStore;
class Pasteboard;

// The Actions tab's built-in actions: their rows and details, forking one into a custom action
// through the builder, resetting a fork, and the question a fork can raise (switch a dictation
// step to it, or reset it). The state is the settings view's; this object holds the rules.
class BuiltInActionsModel : public QObject {
    Q_OBJECT
public:
    // Made by the settings model on first use and owned by it.
    BuiltInActionsModel(ActionBuilderModel& builder, DictationStepsModel& dictationSteps,
                        CustomActionStore& customActions, Pasteboard& pasteboard, QObject* parent);

    // Where the copy button writes; the view's clipboard when null.
    Pasteboard* pasteboard = nullptr;

    static inline const QString kCaption = QStringLiteral(
        "The actions Quillory ships with. They can’t be edited — saved sequences, dictation steps, and the iPhone "
        "hand-off all point at them by name — but you can read exactly what each one does and make your own version to "
        "tailor.");
    static inline const QString kNoAIBadge = QStringLiteral("NO AI");
    static inline const QString kNoAITip = QStringLiteral("Runs on your computer — nothing is sent to a model");
    static inline const QString kForkButton = QStringLiteral("Make My Own Version…");
    static inline const QString kPromptHeader = QStringLiteral("The prompt this sends to the model");
    static inline const QString kCopyTip = QStringLiteral("Copy this prompt to the clipboard");
    static inline const QString kPlaceholderNote = QStringLiteral(
        "“{{text}}” is where what you copied is substituted, always last — your text is a value, never re-scanned for "
        "placeholders.");

    struct Row {
        TextAction action;
        QString subtitle;  // empty without a guide entry
        QString summary;
        bool noAI = false;
        bool expanded = false;
        QString chevronSymbol;
        QString chevronTip;
    };
    // The five built-in actions in their fixed order.
    QList<Row> rows() const;
    // Opens this action's detail and closes any other, or closes its own.
    void toggle(const QString& id);
    // The built-in whose detail is open, and opening one as the window does when asked to.
    const std::optional<QString>& expandedID() const { return m_expandedID; }
    void expand(const QString& id) { m_expandedID = id; }

    struct Detail {
        QStringList notes;               // the guide's notes, then the guard rails
        std::optional<QString> prompt;   // the template, placeholders included
        std::optional<QString> blocker;  // why a fixed rewrite has no fork
        QString forkCaption;             // beside the fork button
    };
    static Detail detail(const TextAction& action);
    // Puts the action's template, placeholders included, on the clipboard.
    bool copyPrompt(const TextAction& action);

    // The built-in action with this exact id.
    static std::optional<TextAction> builtIn(const std::optional<QString>& id);
    // The built-in the builder's fork starts from.
    std::optional<TextAction> forkSource() const;
    // The title of the built-in with that id, or "the built-in".
    static QString builtInTitle(const std::optional<QString>& forkedFrom);
    // The built-in's template with "{{language}}" filled by its first language.
    static QString forkPrompt(const TextAction& action);

    void beginFork(const TextAction& action, std::optional<int> fromStepIndex);
    // Puts the fork back to how its built-in behaves: the built-in's prompt and length check,
    // no script and no smart flag; the other fields stay.
    void resetForkToBuiltIn(const CustomAction& action);
    // Switches the step to the fork and stores the steps; false when the step no longer runs
    // the built-in (nothing is changed then).
    bool applyStepRepoint(const ActionDraft::StepRepoint& repoint);

    // ---- the confirmation dialog for the pending fork question
    struct Dialog {
        QString id;
        QString title;
        QString message;
        QString confirm;
        bool destructive = false;
        QString cancel;
    };
    std::optional<Dialog> dialog() const;
    // Raises the reset question for a fork (the list's reset command).
    void askToReset(const CustomAction& action);
    // The dialog's confirming button: does what it says, then closes the question.
    void confirmDialog();
    // Cancel or any other way of closing it.
    void dismissDialog();

    // Why the last reset could not be saved; none after one that was.
    std::optional<QString> saveFailure() const { return m_saveFailure; }

Q_SIGNALS:
    void changed();
    // A fork was started: the form it fills is on the Actions tab.
    void formOpened();

private:
    ActionBuilderModel& m_builder;
    DictationStepsModel& m_dictationSteps;
    CustomActionStore& m_customActions;
    Pasteboard& m_pasteboard;
    std::optional<QString> m_saveFailure;
    std::optional<QString> m_expandedID;
};
