#pragma once

#include "Actions/TextAction.h"

#include <QString>

#include <optional>

// One entry of the picker's action chooser: an action, or an action with one of its languages.
struct StackActionChoice {
    QString id;
    QString title;
    TextAction action;
    std::optional<QString> language;

    bool operator==(const StackActionChoice&) const = default;
};
