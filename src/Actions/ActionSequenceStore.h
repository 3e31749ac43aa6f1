#pragma once

#include "Actions/ActionSequence.h"
#include "Base/StoreFile.h"
#include "Actions/TextAction.h"
#include "Platform/Logger.h"

#include <QList>
#include <QObject>
#include <QPair>

class UserDefaults;

// The user's action sequences in their order, kept in "action-sequences.json". The settings
// window appends new sequences through `setSequences` and then calls `persist()`; every
// other change is saved by the operation itself. Removing a sequence also forgets its rules and
// use count in `defaults`.
class ActionSequenceStore : public QObject {
    Q_OBJECT
public:
    explicit ActionSequenceStore(UserDefaults& defaults, const QString& path = {}, QObject* parent = nullptr);

    // "$XDG_DATA_HOME/Quillory/action-sequences.json".
    static QString storeURL();

    const QList<ActionSequence>& sequences() const { return m_sequences; }
    void setSequences(QList<ActionSequence> sequences);
    // Writes the whole list; false when it could not be saved (the reason is logged).
    bool persist();
    // Whether the last write failed, so the file lags behind the list shown.
    bool saveFailed() const { return m_saveFailed; }

    void rename(const QUuid& id, const QString& name);
    void setSteps(const QUuid& id, const QStringList& stepIDs);
    // Deletes the sequence, its automatic rules and its use count.
    void remove(const QUuid& id);
    // Takes the action out of every sequence; saves once, and only when something changed.
    void removeSteps(const QString& actionID);

    // Every stored sequence that can run, with its steps resolved against `actions`.
    QList<QPair<ActionSequence, QList<TextAction>>> runnableSequences(const QList<TextAction>& actions) const;

Q_SIGNALS:
    void sequencesChanged();
    // saveFailed() turned.
    void saveFailedChanged();

private:
    void load();

    UserDefaults& m_defaults;
    Logger m_logger{QStringLiteral("sequences")};
    StoreFile m_file;
    QList<ActionSequence> m_sequences;
    bool m_saveFailed = false;
};
