#pragma once

#include "Actions/CustomAction.h"
#include "Actions/SharedAction.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ActionBuilderModel;
class CustomActionStore;
class UserDefaults;
class Workspace;
class Pasteboard;

// The Actions tab's list of the user's own actions, as plain data and operations: rows with
// their chips and usage, reordering by menu and drop, re-pointing, the unfolded script,
// rebuilding into the builder, deleting behind a confirmation, and the two ways out (a share
// link, an action file) and the way back in (a file, or a hand-off, into the import review).
// Its state is the settings view's; the widgets draw rows() and forward the user's input.
class CustomActionListModel : public QObject {
    Q_OBJECT
public:
    // How much of the instructions the caption under a name starts from.
    static constexpr qsizetype kPromptLineCharacters = 200;
    struct Chip {
        QString text;
        QString symbol;              // drawn before the text; empty for none
        std::optional<QString> help;
        bool operator==(const Chip&) const = default;
    };
    struct Row {
        QUuid id;
        QString icon;  // "function" for a script action, else "sparkles"
        QString name;
        QString prompt;      // for the tooltip: at most what instructions may hold now
        QString promptLine;  // the caption under the name: its start, on one line
        QList<Chip> chips;  // the name line's chips in order; the destination chip is last
        std::optional<QString> usage;
        std::optional<QString> usageHelp;
        bool isScript = false;
        bool scriptExpanded = false;
        std::optional<QString> shownScript;  // the formatted source while unfolded
        bool hasReset = false;
        bool isDropTarget = false;
        std::optional<QString> note;  // a message under the row (a share left something out)
        bool operator==(const Row&) const = default;
    };
    struct MoveMenu {
        bool toTop = false, up = false, down = false, toBottom = false;
        bool operator==(const MoveMenu&) const = default;
    };
    enum class Move { toTop, up, down, toBottom };
    struct ToggleButton {
        QString label;
        QString symbol;
        bool operator==(const ToggleButton&) const = default;
    };
    // A failure the user has to see, in a window-modal alert.
    struct Alert {
        QString text;
        QString informative;
        bool operator==(const Alert&) const = default;
    };

    static inline const QString kWebhookLeftOut =
        QStringLiteral("Shared without its webhook address — that address may hold a secret.");
    static inline const QString kFileExtension = QStringLiteral("quilloryaction");

    // Stand-ins a test may put in front of the list's own pasteboard and workspace; an empty
    // member uses the one handed in at construction.
    struct Seams {
        Pasteboard* pasteboard = nullptr;
        std::function<QString(const QString&)> openURL;  // the failure, empty when it opened
    };

    // Made by the settings model on first use and owned by it; a shared action handed over to
    // the settings model opens its review here. `ollamaInstalled` says whether an imported
    // action may keep Ollama as its engine (required).
    CustomActionListModel(ActionBuilderModel& builder, CustomActionStore& customActions, UserDefaults& defaults,
                          Pasteboard& pasteboard, Workspace& workspace, std::function<bool()> ollamaInstalled,
                          QObject* parent);

    ActionBuilderModel& builder() const { return m_builder; }
    CustomActionStore& store() const { return m_customActions; }
    Seams seams;

    // ---- what the list shows
    QList<Row> rows() const;
    Row row(const CustomAction& action) const;
    std::optional<QString> caption() const;
    std::optional<ToggleButton> showAllButton() const;
    void toggleShowAll();
    // The first five actions, or all of them once "Show All" is on.
    QList<CustomAction> visibleActions() const;

    // ---- ordering
    MoveMenu moveMenu(const QUuid& id) const;
    void move(const QUuid& id, Move move);
    // The payload a dragged row carries: its upper-case UUID.
    static QString dragText(const QUuid& id);
    void dragEntered(const QUuid& row);
    void dragLeft(const QUuid& row);
    // The row a drag hovers over, highlighted as the drop target.
    std::optional<QUuid> dropTarget() const { return m_dropTargetID; }
    // False (nothing moved) when the text is not a UUID.
    bool drop(const QString& text, const QUuid& target);

    // ---- row buttons
    void toggleScript(const QUuid& id);
    std::optional<QUuid> expandedScript() const { return m_expandedScriptID; }
    bool copyScript(const QUuid& id);
    // A menu pick: nothing is "Clipboard only".
    void pickDestination(const QUuid& id, const std::optional<QString>& destination);
    void requestReset(const QUuid& id);
    void rebuild(const QUuid& id);
    void requestDelete(const QUuid& id);
    // The action waiting for its delete confirmation.
    const std::optional<CustomAction>& pendingDelete() const { return m_pendingDeleteAction; }
    void confirmDelete();
    void cancelDelete();
    std::optional<QString> deleteTitle() const;
    std::optional<QString> deleteMessage() const;

    // ---- the collapsed row
    // Opens the gallery in the browser; when nothing opens it, the failure names the address.
    QCoro::Task<> openGallery();
    const std::optional<QString>& galleryFailure() const { return m_galleryFailure; }

    // ---- sharing and import
    bool copyShareLink(const QUuid& id);
    QString suggestedFileName(const QUuid& id) const;
    // Writes the action file; an alert when it could not be written (an existing file is kept).
    std::optional<Alert> saveToFile(const QUuid& id, const QString& path);
    // Reads the file into the import review; an alert when it holds no shared action.
    std::optional<Alert> importFile(const QString& path);
    void beginImportReview(const SharedAction& shared);
    QSet<QString> installedEngineIDs() const;

Q_SIGNALS:
    // The list's own state changed (the builder's and the store's have their own signals).
    void changed();
    // A reset raised the fork's question, which the whole window shows.
    void questionRaised();

private:
    void noteShare(const QUuid& id, bool leftOutWebhook);

    ActionBuilderModel& m_builder;
    CustomActionStore& m_customActions;
    UserDefaults& m_defaults;
    Pasteboard& m_pasteboard;
    Workspace& m_workspace;
    const std::function<bool()> m_ollamaInstalled;
    QMap<QUuid, QString> m_notes;
    bool m_showAllActions = false;
    std::optional<QUuid> m_dropTargetID;
    std::optional<QUuid> m_expandedScriptID;
    std::optional<CustomAction> m_pendingDeleteAction;
    std::optional<QString> m_galleryFailure;
};
