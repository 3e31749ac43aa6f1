#pragma once

#include "Actions/CustomActionBuilder.h"
#include "Actions/Destination.h"
#include "Actions/ScriptRunner.h"
#include "Settings/ActionDraft.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AppleScriptRunner;
class CustomActionStore;
class DictationStepsModel;
class Pasteboard;
struct SharedAction;
struct TextAction;
class Workspace;

// The Actions tab's builder: the form, the build with its destination suggestion, "Try as a
// Script", the review's samples and check, the destination choice with its dialogs and the
// webhook sheet, saving and the reset. It owns the form's state, one ActionDraft; the list and
// the built-ins start a rebuild, an import review or a fork through it. Every task carries the generation it started in and
// writes nothing once a newer build, fork, rebuild or import review has taken the builder.
class ActionBuilderModel : public QObject {
    Q_OBJECT
public:
    // The fields of the form, as missingBuildFields holds them.
    static inline const QString kNameField = QStringLiteral("name");
    static inline const QString kInstructionsField = QStringLiteral("instructions");

    enum class Panel { app, folder, appendFile };
    // A dialog's answer: the chosen path, or nothing when it was cancelled.
    using PanelAnswer = std::function<void(std::optional<QString>)>;

    // Stand-ins a test may put in front of the builder's own collaborators; an empty member asks
    // the collaborator handed in at construction.
    struct Seams {
        std::function<QCoro::Task<CustomActionBuilder::Kind>(QString, QString)> build;
        std::function<QCoro::Task<std::optional<QString>>(QString)> makeScript;
        std::function<QString(const QString&)> suggested;
        std::function<QString(const QString&)> suggestedFormat;
        std::function<QCoro::Task<std::optional<Destination::ModelSuggestion>>(QString)> suggestedViaModel;
        std::function<QList<ActionDraft::NamedTag>()> runningApps;
        std::function<QList<ActionDraft::NamedTag>()> installedNoteApps;
        std::function<QCoro::Task<QList<ScriptRunner::PreviewPair>>(QString)> preview;
        std::function<QCoro::Task<std::optional<QString>>(QString)> validate;
        // Opens a dialog and answers later; without one every dialog counts as cancelled.
        std::function<void(Panel, PanelAnswer)> openPanel;
    };

    // Where an imported script's check stands; Save waits for a pass.
    enum class ImportCheck { none, pending, passed, failed };

    // The stores, the desktop and the engines the builder works on.
    struct Environment {
        CustomActionStore& customActions;
        Workspace& workspace;
        AppleScriptRunner& appleScript;
        Pasteboard& pasteboard;
        // The post-dictation steps a fork started from one of them may switch over.
        const DictationStepsModel& dictationSteps;
        // The desktop's Shortcuts for the picker; empty: this desktop has none.
        std::function<QCoro::Task<QStringList>()> installedShortcuts;
        // The desktop's web browsers for the picker; required.
        std::function<QList<Destination::PickerEntry>()> installedBrowsers;
        // Checks and previews scripts, and writes the script of a new scripted action.
        const ScriptRunner& scripts;
        // The engines in the user's order, asked when a new action is built; required.
        std::function<EngineList()> engines;
    };

    // Made by the settings model on first use and owned by it.
    ActionBuilderModel(Environment environment, QObject* parent);

    // The form's state, which the views draw and edit.
    ActionDraft& draft() { return m_draft; }
    const ActionDraft& draft() const { return m_draft; }
    // Whether scripted destinations can be reached, for the review; where its copy button writes.
    AppleScriptRunner& appleScript() const { return m_appleScript; }
    Pasteboard& pasteboard() const { return m_pasteboard; }
    Seams seams;

    // ---- the form
    void newAction();
    void setName(const QString& name);
    void setInstructions(const QString& instructions);
    void validateAndStartBuild();
    // The field that should have the keyboard focus: kNameField, kInstructionsField or none.
    std::optional<QString> focusedField() const { return m_focus; }
    void setFocusedField(std::optional<QString> field) { m_focus = std::move(field); }
    // The red line under the buttons while fields are missing.
    std::optional<QString> missingFieldsMessage() const;
    // The form's banner for a rebuild or a new fork; nothing otherwise.
    std::optional<QString> formBanner() const;
    QString workingText() const;

    // ---- the review
    // Opens the review on this script (none: a prompt action) for whoever filled the fields:
    // a finished build, a fork, or an import review.
    void enterReview(std::optional<QString> script);
    void ensurePickerRepresents(const QString& tag);
    void regenerateAsScript();
    void useAIInstead();
    // Saves the reviewed action; false when it was refused or could not be written (the
    // review stays open, with builderMessage saying why when the store failed).
    bool saveReviewed(const std::optional<QString>& script);
    bool canSave() const;
    ImportCheck importCheck() const { return m_importCheck; }
    void resetBuild();
    // Opens the form on one of the user's actions; saving replaces it.
    void beginEdit(const CustomAction& action);
    // Opens the review of a received action; engines names the engines this machine has.
    void beginImport(const SharedAction& shared, const QSet<QString>& engines);
    // Opens the form on the user's own version of a built-in, named forkName, from the
    // post-dictation step it was started on (if any).
    void beginFork(const TextAction& action, const QString& forkName, const QString& forkPrompt,
                   std::optional<int> fromStepIndex);

    // ---- destinations
    // The picker's selection; choose values open their dialog or the webhook sheet.
    void chooseDestination(const QString& value);
    void prepareWebhookSheet(const QString& from);
    void saveWebhook();
    void cancelWebhook();
    // "app:" and the desktop-file id of a chosen ".desktop" file; nothing when it is no application.
    static std::optional<ActionDraft::NamedTag> appDestination(const QString& desktopFilePath);
    // Fills the browser, app and note-app lists that are empty and asks for the shortcuts.
    void fillPickerLists();
    // Fills the browser and app lists that are empty, as each appearance of the window does.
    void fillBrowsersAndApps();
    // The desktop's Shortcuts as the window's appearance listed them.
    void setShortcuts(const QStringList& names);
    // Reads the browser, app and note-app lists afresh.
    void refreshMenus();

    // Is the action being reviewed a smart one (a prompt action whose instructions ask to open,
    // search, play…)?
    bool isSmart(const std::optional<QString>& script) const;

    quint64 generation() const { return m_generation; }

Q_SIGNALS:
    // Any of the builder's state changed.
    void changed();

private:
    QCoro::Task<> runBuild(quint64 generation, QString name, QString instructions, bool askModel);
    QCoro::Task<> runScriptGeneration(quint64 generation, QString instructions);
    QCoro::Task<> runSamples(quint64 generation, QString script, bool imported);
    QCoro::Task<> runShortcutListing();
    void startBuild();
    void answerPanel(Panel panel, const QString& previous, std::optional<QString> path);
    QList<ActionDraft::NamedTag> browsersNow() const;
    QList<ActionDraft::NamedTag> appsNow() const;
    QList<ActionDraft::NamedTag> noteAppsNow() const;
    quint64 takeOver();

    const ScriptRunner& m_scripts;
    const std::function<EngineList()> m_engines;
    CustomActionStore& m_customActions;
    Workspace& m_workspace;
    AppleScriptRunner& m_appleScript;
    Pasteboard& m_pasteboard;
    const DictationStepsModel& m_dictationSteps;
    const std::function<QCoro::Task<QStringList>()> m_installedShortcuts;
    const std::function<QList<Destination::PickerEntry>()> m_installedBrowsers;
    ActionDraft m_draft;
    quint64 m_generation = 0;
    // The real builder; its tasks refer to it, so it lives as long as this model.
    CustomActionBuilder m_builder;
    std::optional<QString> m_focus;
    ImportCheck m_importCheck = ImportCheck::none;
    // An action added by a save the store could not write: the retry updates it instead.
    std::optional<QUuid> m_unsavedAddedID;
};
