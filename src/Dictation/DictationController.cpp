#include "Dictation/DictationController.h"

void DictationController::start() {
    if (m_status != Status::idle) return;
    if (onFailed) onFailed(kUnavailableMessage, false);
}

void DictationController::stop() {
    if (m_status == Status::idle || m_status == Status::finishing) return;
    setStatus(Status::idle);
}

void DictationController::cancel() {
    if (m_status == Status::idle || m_status == Status::finishing) return;
    setStatus(Status::idle);
}

void DictationController::setStatus(Status status) {
    if (m_status == status) return;
    m_status = status;
    if (onStatusChange) onStatusChange(status);
}
