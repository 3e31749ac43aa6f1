#pragma once

#include "Actions/ActionContext.h"
#include "Clipboard/CopyEvent.h"

// Answers, for a copy, the working context a context-using action is given: the program in
// front, the recent history and the last paste. Built before the executor and handed to it,
// so a run never reaches back into the roads for it. Main thread only.
class ActionContextSource {
public:
    virtual ~ActionContextSource() = default;
    virtual ActionContext contextFor(const CopyEvent& event) = 0;
};
