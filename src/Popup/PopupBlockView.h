#pragma once

#include "Popup/PopupModel.h"
#include "Popup/PopupViewOptions.h"

#include <QWidget>

// The content the popup shows for one kind of phase. It reads the model when it is made
// and brings itself up to date on each change of a published field while its kind lasts.
class PopupBlockView : public QWidget {
    Q_OBJECT
public:
    PopupBlockView(PopupModel& model, const PopupViewOptions& options, QWidget* parent = nullptr)
        : QWidget(parent), m_model(model), m_options(options) {}
    virtual void sync(PopupModel::Field field) = 0;
    // Whether a new phase of the same kind updates this block in place (through sync) rather
    // than making a new one; blocks with live text or a text field keep themselves.
    virtual bool updatesInPlace() const { return false; }

protected:
    PopupModel& m_model;
    const PopupViewOptions& m_options;
};
