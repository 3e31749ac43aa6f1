#pragma once

#include "Actions/CustomAction.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <variant>

// The Actions tab's builder form as the user fills it: the new action's fields, the review of
// a build, rebuild, fork or import, the destination picker's lists and the webhook sheet. One
// builder owns it; the list and the built-ins start an edit, an import or a fork through it.
struct ActionDraft {
    enum class BuildState { collapsed, editing, working, review };
    struct NamedTag {
        QString name;
        QString tag;
        bool operator==(const NamedTag&) const = default;
    };
    // A request to make one post-dictation step use the user's fork of a built-in action.
    struct StepRepoint {
        QUuid id;
        int stepIndex = 0;
        QString builtInID;
        QString builtInTitle;
        QString forkID;
        QString forkName;
    };
    // The question put to the user after a fork is saved (repoint) or reset.
    struct ForkPrompt {
        std::variant<StepRepoint, CustomAction> value;
        QString id() const;
        QString title() const;
    };

    // ---- the form
    QString newActionName;
    QString newActionPrompt;
    BuildState buildState = BuildState::collapsed;
    QSet<QString> missingBuildFields;
    std::optional<QString> nameCollisionMessage;
    std::optional<QString> builderMessage;

    // ---- the review
    std::optional<QString> reviewScript;  // the generated script while buildState is review
    std::optional<QList<QPair<QString, QString>>> scriptPreview;
    QString reviewDestination;
    QString reviewFormat;
    QString reviewEngine;
    QString reviewImageSource;
    bool reviewUsesContext = false;
    std::optional<double> reviewMinOutputRatio;
    bool reviewKeepsLengthGuard = true;
    bool scriptGenerationFailed = false;

    // ---- the webhook sheet
    bool showWebhookSheet = false;
    QString webhookURL;
    QString webhookPreset = QStringLiteral("json");

    // ---- a rebuild, a fork, an import
    std::optional<QUuid> reconstructingID;
    std::optional<QString> forkSourceID;
    std::optional<int> forkStepIndex;
    std::optional<ForkPrompt> pendingForkPrompt;
    bool importedShare = false;
    std::optional<QString> importRenamedFrom;
    std::optional<QString> importScriptError;
    // What a received action would do, shown in its review before it is saved.
    QStringList importReviewPoints;

    // ---- the destination picker's lists
    QList<NamedTag> reviewBrowsers;
    QStringList reviewShortcuts;
    QList<NamedTag> reviewApps;
    QList<NamedTag> reviewNoteApps;
};
