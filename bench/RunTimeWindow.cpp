#include "RunTimeWindow.h"

#include <algorithm>

void RunTimeWindow::sample(const QHash<qint64, qint64>& runTimes) {
    if (!m_open) {
        m_open = true;
        m_first = runTimes;
        m_last = runTimes;
        return;
    }
    for (auto it = m_last.cbegin(); it != m_last.cend(); ++it)
        if (!runTimes.contains(it.key())) m_ended.insert(it.key());
    for (auto it = runTimes.cbegin(); it != runTimes.cend(); ++it) {
        if (!m_first.contains(it.key())) m_first.insert(it.key(), 0);
        m_last.insert(it.key(), it.value());
    }
}

qint64 RunTimeWindow::spentNanoseconds() const {
    qint64 spent = 0;
    for (auto it = m_last.cbegin(); it != m_last.cend(); ++it)
        spent += std::max<qint64>(0, it.value() - m_first.value(it.key(), 0));
    return spent;
}
