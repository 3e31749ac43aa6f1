#pragma once

#include "Actions/ActionInvocation.h"
#include "Actions/ActionSequence.h"
#include "Actions/TextAction.h"
#include "Dictation/DictationTranscript.h"
#include "Actions/PopupPhase.h"
#include "Popup/TabularResult.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <optional>
#include <set>

// The observable state behind the popup. The controller, the coordinator and the action
// engine write it; the view reads it and announces the user's choices through its signals.
// Main thread only; every setter of a published field emits `changed` synchronously.
class PopupModel : public QObject {
    Q_OBJECT
public:
    static constexpr double kMinWidth = 280;
    static constexpr double kMaxMessageWidth = 460;
    // The most action rows the popup lists: more than the tallest screen shows, so a store of
    // thousands of actions (an older file) builds no more rows than these.
    static constexpr qsizetype kMostActions = 80;

    // A sequence row: the sequence and its steps resolved to runnable actions.
    struct SequenceItem {
        ActionSequence sequence;
        QList<TextAction> steps;
        // "sequence-" and the sequence's UUID in upper case: the row id and the armed id.
        QString id() const;
        bool operator==(const SequenceItem&) const = default;
    };

    enum class DictationSaveChoice { copy, clip, notes, file };

    struct SaveFolder {
        QString name;
        QString path;
        bool operator==(const SaveFolder&) const = default;
    };

    struct Table {
        std::optional<TabularResult::Rows> rows;
        std::set<int> numeric;
    };

    enum class Field {
        phase, expandedActionID, folderQuery, promptQuery, resultExpanded, popupWidth,
        actions, sequences, armedActionID, selectedRowID, historyItemID, imageChainActions
    };

    explicit PopupModel(QObject* parent = nullptr);

    const PopupPhase& phase() const { return m_phase; }
    void setPhase(PopupPhase phase);
    const std::optional<QString>& expandedActionID() const { return m_expandedActionID; }
    void setExpandedActionID(std::optional<QString> id);
    const QString& folderQuery() const { return m_folderQuery; }
    void setFolderQuery(QString text);
    const QString& promptQuery() const { return m_promptQuery; }
    void setPromptQuery(QString text);
    // While true the popup does not time out.
    bool resultExpanded() const { return m_resultExpanded; }
    void setResultExpanded(bool expanded);
    double popupWidth() const { return m_popupWidth; }
    void setPopupWidth(double width);
    const QList<TextAction>& actions() const { return m_actions; }
    // Keeps the first kMostActions.
    void setActions(QList<TextAction> actions);
    const QList<SequenceItem>& sequences() const { return m_sequences; }
    void setSequences(QList<SequenceItem> sequences);
    const std::optional<QString>& armedActionID() const { return m_armedActionID; }
    void setArmedActionID(std::optional<QString> id);
    const std::optional<QString>& selectedRowID() const { return m_selectedRowID; }
    void setSelectedRowID(std::optional<QString> id);
    const std::optional<QUuid>& historyItemID() const { return m_historyItemID; }
    void setHistoryItemID(std::optional<QUuid> id);
    const QList<TextAction>& imageChainActions() const { return m_imageChainActions; }
    void setImageChainActions(QList<TextAction> actions);

    // Not published.
    std::optional<QImage> imageThumbnail;
    std::optional<SaveFolder> lastSaveFolder;

    // The table in a result text, memoized for the last text asked about.
    Table table(const QString& text);
    // How often `table` actually parsed (the memo's misses).
    int tableParseCount() const { return m_tableParses; }

    // Width of a failure or notice: n / 3 × 7.1 + 48 for n characters, kept in 280…460.
    static double messageWidth(const QString& message);

Q_SIGNALS:
    void changed(PopupModel::Field field);
    // The user accepted the offer to install an action.
    void installActionRequested();

    // The user's choices, announced by the views; a choice nobody listens to does nothing.
    void invokeRequested(const ActionInvocation& invocation);
    void sequenceInvokeRequested(const PopupModel::SequenceItem& item);
    void removeFromHistoryRequested(const QUuid& id);
    void promptInputRequested();
    void promptRunRequested(const QString& prompt);
    // Escape in a field, or a row that finishes by closing the popup.
    void dismissRequested();
    void imageSaveRequested();
    void extractTextRequested();
    void colorAnalysisRequested();
    void imageStatsRequested();
    void imageChainRequested(const TextAction& action);
    void chainFromResultRequested();
    void restoreOriginalRequested(const QString& text);
    void languageRequested(const QString& language);
    void quickSaveRequested(const QString& folder);
    void saveToFolderRequested(const QString& query);
    void browseFolderRequested();
    void revealSavedRequested(const QString& path);
    void pointerHoverChanged(bool inside);
    // The size the view wants at the model's width, whenever it changes.
    void contentSizeChanged(const QSizeF& size);
    // The user expanded or collapsed the result (already set on the model).
    void resultExpansionToggled(bool expanded);
    void dictationStopRequested();
    void dictationSaveRequested(PopupModel::DictationSaveChoice choice, const DictationTranscript& transcript);

private:
    PopupPhase m_phase;
    std::optional<QString> m_expandedActionID;
    QString m_folderQuery;
    QString m_promptQuery;
    bool m_resultExpanded = false;
    double m_popupWidth = kMinWidth;
    QList<TextAction> m_actions;
    QList<SequenceItem> m_sequences;
    std::optional<QString> m_armedActionID;
    std::optional<QString> m_selectedRowID;
    std::optional<QUuid> m_historyItemID;
    QList<TextAction> m_imageChainActions;

    struct TableMemo {
        QString text;
        Table table;
    };
    std::optional<TableMemo> m_tableMemo;
    int m_tableParses = 0;
};
