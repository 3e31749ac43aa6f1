#include "Actions/FailureRecorder.h"

#include "Actions/RunRecord.h"

void FailureRecorder::recordFailure(const QString& message, const QString& title, const PopupFail& popupFail,
                                    const std::optional<QString>& recorded) {
    const QString line = title + QStringLiteral(" \u2014 ") + message;
    m_lastFailure = line;
    RunRecord::stamp(QStringLiteral("FAILED ") + title + QStringLiteral(" \u2014 ") + recorded.value_or(message), m_clock, m_defaults);
    if (popupFail) popupFail(message);
}
