#pragma once

#include "Dictation/DictationModelState.h"

#include <QString>

#include <optional>

// The status menu's two speech-model rows (a status and an action) for a model state.
namespace DictationModelMenu {

struct Presentation {
    std::optional<QString> statusTitle;
    std::optional<QString> statusToolTip;
    std::optional<QString> actionTitle;
    std::optional<QString> actionToolTip;
    bool actionIsCancel = false;
    bool dictateEnabled = true;
    bool operator==(const Presentation&) const = default;
};

constexpr int kFailureCharacters = 70;
// The action row while no model is there: no model can be downloaded here, so it opens the
// folder a model goes into (made when missing).
inline const QString kOpenFolderTitle = QStringLiteral("Open SpeechModels Folder…");

// Where dictation's speech models come from, with the folder for other languages.
QString explainer(const QString& modelsFolder);
// What the user can do to add a model: the Debian package, or a model folder put into `modelsFolder`.
QString howToAdd(const QString& modelsFolder);
Presentation presentation(const DictationModelState& state, const QString& modelsFolder);

}  // namespace DictationModelMenu
