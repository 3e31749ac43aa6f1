#pragma once

#include "Actions/ImageSource.h"
#include "Actions/TextAction.h"

#include <QString>

#include <optional>

// One image action offered for an image clip.
struct HistoryImageAction {
    QString id;
    QString title;
    ImageSource source;
    std::optional<TextAction> custom;
};
