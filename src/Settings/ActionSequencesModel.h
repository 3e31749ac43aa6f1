#pragma once

#include "Actions/ActionSequence.h"
#include "Actions/TextAction.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class ActionSequenceStore;
class CustomActionStore;
class SettingsModel;
class Workspace;

// The Actions tab's "Action Sequences" section: one editor per stored sequence with its steps,
// its "Add Step" choices and the sequence rules' verdict, the new-sequence field and the delete
// confirmation. Every edit goes straight to the sequence store; the editors are derived afresh
// from the store and the action catalogue on every read.
class ActionSequencesModel : public QObject {
    Q_OBJECT
public:
    static inline const QString kHelp = QStringLiteral(
        "Chain actions into a named workflow: each step’s result feeds the next, and only the last step may deliver "
        "somewhere (a note app, a file, the browser) or be a smart action. Sequences appear in the copy popup alongside "
        "single actions, and in the Automatic Actions pickers below. Steps that wouldn’t change anything (Clean Link "
        "on an already-clean URL) are skipped; a step that fails stops the sequence and leaves your copy untouched.");
    static inline const QString kMissingStatus =
        QStringLiteral("A step’s action was deleted — remove the flagged step.");
    static inline const QString kSaveFailed =
        QStringLiteral("Couldn’t save your sequences — this change will be lost when Quillory quits.");
    static inline const QString kBadgeTip = QStringLiteral("This step delivers or acts — it can only be the last step");

    enum class Tone { secondary, primary, orange, red };

    struct StepRow {
        int position = 0;
        QString number;  // "1."
        QString symbol;
        QString title;
        Tone titleTone = Tone::primary;
        QString badge;  // empty: none
        bool canMoveEarlier = false;
        bool canMoveLater = false;
    };
    struct Editor {
        ActionSequence sequence;
        QList<StepRow> steps;
        QString status;
        Tone statusTone = Tone::secondary;
    };

    explicit ActionSequencesModel(SettingsModel& settings, ActionSequenceStore& sequenceStore,
                                  CustomActionStore& customActions, Workspace& workspace, QObject* parent = nullptr);

    // One editor per sequence, in the store's order, over the catalogue read once.
    QList<Editor> editors() const;
    static Editor editor(Workspace& workspace, const ActionSequence& sequence, const QList<TextAction>& actions);
    // The actions that can run as a step at all: no language choice, no image source.
    static QList<TextAction> sequenceStepChoices(const QList<TextAction>& actions);
    QList<TextAction> stepChoices() const;

    // The new-sequence field.
    const QString& newSequenceName() const;
    void setNewSequenceName(const QString& text);
    bool canAddSequence() const;
    void addSequenceFromField();

    // The stored name of the sequence, or the one passed in once it is gone.
    QString sequenceName(const ActionSequence& sequence) const;
    // Each keystroke: stored exactly as typed.
    void renameSequence(const ActionSequence& sequence, const QString& text);
    void addSequenceStep(const ActionSequence& sequence, const QString& actionID);
    void moveSequenceStep(const ActionSequence& sequence, int from, int offset);
    void removeSequenceStep(const ActionSequence& sequence, int position);

    // The delete confirmation.
    void requestDelete(const ActionSequence& sequence);
    const std::optional<ActionSequence>& pendingDelete() const;
    QString deleteTitle() const;
    QString deleteMessage() const;
    void confirmDelete();
    void dismissDelete();

    // The red line under the section while the store's file lags behind the list.
    std::optional<QString> saveFailure() const;

Q_SIGNALS:
    void changed();
    void pendingDeleteChanged();

private:
    SettingsModel& m_settings;
    ActionSequenceStore& m_sequenceStore;
    CustomActionStore& m_customActions;
    Workspace& m_workspace;
    QString m_newSequenceName;
    std::optional<ActionSequence> m_pendingDeleteSequence;
};
