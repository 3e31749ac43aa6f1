#include "Actions/FailureRecorder.h"

#include "Actions/RunRecord.h"

void FailureRecorder::recordFailure(const QString& message, const QString& title, const PopupFail& popupFail) {
    const QString line = title + QStringLiteral(" \u2014 ") + message;
    m_lastFailure = line;
    RunRecord::stamp(QStringLiteral("FAILED ") + line, m_clock);
    if (popupFail) popupFail(message);
}
