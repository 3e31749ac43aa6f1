#pragma once

#include "Popup/PopupBlockView.h"

class QVBoxLayout;

// What can be done with a copied image: save it (to the last folder or a chosen one), read
// its text, colours or statistics, or run an image-capable action.
class ImageActionListView final : public PopupBlockView {
    Q_OBJECT
public:
    ImageActionListView(PopupModel& model, const PopupViewOptions& options, QWidget* parent = nullptr);
    void sync(PopupModel::Field field) override;

private:
    void rebuild();
    QVBoxLayout* m_layout;
};
