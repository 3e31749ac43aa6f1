#include "Actions/ActionImportRequest.h"

ActionImportRequest& ActionImportRequest::shared() {
    static ActionImportRequest instance;
    return instance;
}

void ActionImportRequest::setPending(std::optional<SharedAction> action) {
    m_pending = std::move(action);
    Q_EMIT pendingChanged();
}
