#pragma once

#include "Popup/PopupBlock.h"

// A shared action was copied: offer to review and install it.
class ActionInstallOfferView final : public PopupBlock {
    Q_OBJECT
public:
    ActionInstallOfferView(PopupModel& model, const PopupViewOptions& options, QWidget* parent = nullptr);
    void sync(PopupModel::Field) override {}
};
