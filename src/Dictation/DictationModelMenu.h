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

// Where dictation's speech models come from, with the folder for other languages.
QString explainer(const QString& modelsFolder);
Presentation presentation(const DictationModelState& state, const QString& modelsFolder);

}  // namespace DictationModelMenu
