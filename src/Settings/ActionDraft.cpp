#include "Settings/ActionDraft.h"

#include "Actions/CustomActionBounds.h"
#include "Base/JsonUtil.h"

QString ActionDraft::ForkPrompt::id() const {
    if (const auto* repoint = std::get_if<StepRepoint>(&value))
        return QStringLiteral("repoint-") + JsonUtil::uuidString(repoint->id);
    return QStringLiteral("reset-") + JsonUtil::uuidString(std::get<CustomAction>(value).id);
}

QString ActionDraft::ForkPrompt::title() const {
    if (const auto* repoint = std::get_if<StepRepoint>(&value))
        return QStringLiteral("Use “") + repoint->forkName + QStringLiteral("” in your dictation pipeline?");
    return QStringLiteral("Reset “") + CustomActionBounds::shownName(std::get<CustomAction>(value).name) +
           QStringLiteral("” to the built-in prompt?");
}
