#pragma once

#include "Actions/CustomAction.h"
#include "Base/StoreFile.h"
#include "Actions/TextAction.h"
#include "Platform/Logger.h"

#include <QList>
#include <QObject>
#include <QUuid>

#include <optional>

class ActionSequenceStore;
class UserDefaults;

// The user's custom actions in their order, saved to "custom-actions.json" on every change.
// The first launch without the file takes the list over from the older defaults key
// "customActions". Views observe `actionsChanged`.
class CustomActionStore : public QObject {
    Q_OBJECT
public:
    // What `add` and `update` take: every field but the id.
    struct Fields {
        QString name;
        QString prompt;
        std::optional<QString> script;
        std::optional<QString> destination;
        bool envelope = false;
        std::optional<QString> imageSource;
        std::optional<QString> fileFormat;
        std::optional<QString> engine;
        bool usesContext = false;
        std::optional<double> minOutputRatio;
        std::optional<QString> forkedFrom;
    };

    // Loads the file at `path` (the usual location when empty). A removed action is taken out
    // of the sequences in `sequences` as well, and its settings in `defaults` are forgotten.
    explicit CustomActionStore(ActionSequenceStore& sequences, UserDefaults& defaults, const QString& path = {},
                               QObject* parent = nullptr);

    // "$XDG_DATA_HOME/Quillory/custom-actions.json".
    static QString storeURL();

    const QList<CustomAction>& actions() const { return m_actions; }
    std::optional<CustomAction> action(const QUuid& id) const;

    CustomAction add(const Fields& fields);
    // Replaces every field of that action (and forgets its engine demotion); an unknown id
    // appends a new action instead.
    void update(const QUuid& id, const Fields& fields);
    void setDestination(const QUuid& id, const std::optional<QString>& destination);
    void moveAction(const QUuid& id, const QUuid& before);
    void moveToTop(const QUuid& id);
    void moveToBottom(const QUuid& id);
    void moveUp(const QUuid& id);
    void moveDown(const QUuid& id);
    // Deletes the action and every reference to it here: demotion, use count, automatic rules,
    // dictation steps and sequence steps; announces actionRemoved for the references others keep.
    void remove(const QUuid& id);

    // One runnable action per custom action, in store order (always built afresh).
    QList<TextAction> buildTextActions() const;
    // The runnable list, built once per change of the actions.
    QList<TextAction> textActions();
    bool hasTextActionsCache() const { return m_textActionsCache.has_value(); }

    // The search address a prompt asks for, if any.
    static std::optional<QString> searchPrefix(const QString& prompt);
    static TextAction textAction(const CustomAction& action);

    // Writes the current list; false when it could not be saved (the reason is logged).
    bool persist();
    // Why the last save failed; empty after a save that worked.
    const QString& lastSaveFailure() const { return m_lastSaveFailure; }

Q_SIGNALS:
    void actionsChanged();
    // A custom action is gone ("custom-" plus its id); whoever stores a reference to it forgets it.
    void actionRemoved(const QString& actionID);

private:
    void setActions(QList<CustomAction> actions);
    void load();
    qsizetype indexOf(const QUuid& id) const;
    static CustomAction make(const QUuid& id, const Fields& fields);

    ActionSequenceStore& m_sequences;
    UserDefaults& m_defaults;
    Logger m_logger{QStringLiteral("customactions")};
    StoreFile m_file;
    QList<CustomAction> m_actions;
    std::optional<QList<TextAction>> m_textActionsCache;
    QString m_lastSaveFailure;
};
