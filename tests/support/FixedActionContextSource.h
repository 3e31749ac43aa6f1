#pragma once

#include "Actions/ActionContextSource.h"

#include <QList>
#include <QString>

// Answers every copy with `context`, remembering the copies' texts it was asked about.
class FixedActionContextSource final : public ActionContextSource {
public:
    ActionContext contextFor(const CopyEvent& event) override {
        askedFor.append(event.text);
        return context;
    }

    ActionContext context;
    QStringList askedFor;
};
