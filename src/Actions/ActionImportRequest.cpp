#include "Actions/ActionImportRequest.h"

void ActionImportRequest::setPending(std::optional<SharedAction> action) {
    m_pending = std::move(action);
    Q_EMIT pendingChanged();
}
