#pragma once

#include "Popup/PopupBlockView.h"

// A shared action was copied: offer to review and install it.
class ActionInstallOfferView final : public PopupBlockView {
    Q_OBJECT
public:
    ActionInstallOfferView(PopupModel& model, const PopupViewOptions& options, QWidget* parent = nullptr);
    void sync(PopupModel::Field) override {}
};
