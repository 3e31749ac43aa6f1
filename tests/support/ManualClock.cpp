#include "support/ManualClock.h"
#include "Base/UTC.h"

#include <QTimeZone>

#include <cmath>

struct ManualClock::Entry {
    std::function<void()> fire;
    qint64 intervalMs = 0;
    bool repeat = false;
    bool active = true;
};

namespace {
class ManualTimer final : public ClockTimer {
public:
    explicit ManualTimer(std::shared_ptr<ManualClock::Entry> e) : m_entry(std::move(e)) {}
    ~ManualTimer() override { cancel(); }
    void cancel() override { m_entry->active = false; }
    bool isActive() const override { return m_entry->active; }

private:
    std::shared_ptr<ManualClock::Entry> m_entry;
};
}  // namespace

ManualClock::ManualClock(QDateTime start)
    : m_now(std::move(start)), m_queue(std::make_shared<std::multimap<qint64, std::shared_ptr<Entry>>>()) {}

ManualClock::~ManualClock() = default;

std::unique_ptr<ClockTimer> ManualClock::add(double seconds, bool repeat, std::function<void()> fire) {
    auto entry = std::make_shared<Entry>();
    entry->fire = std::move(fire);
    entry->intervalMs = std::max<qint64>(repeat ? 1 : 0, qint64(std::llround(seconds * 1000.0)));
    entry->repeat = repeat;
    m_queue->emplace(m_now.toMSecsSinceEpoch() + entry->intervalMs, entry);
    return std::make_unique<ManualTimer>(entry);
}

std::unique_ptr<ClockTimer> ManualClock::schedule(double seconds, std::function<void()> fire) {
    return add(seconds, false, std::move(fire));
}

std::unique_ptr<ClockTimer> ManualClock::repeating(double seconds, std::function<void()> fire) {
    return add(seconds, true, std::move(fire));
}

void ManualClock::advance(double seconds) {
    const qint64 target = m_now.toMSecsSinceEpoch() + qint64(std::llround(seconds * 1000.0));
    while (!m_queue->empty() && m_queue->begin()->first <= target) {
        auto node = m_queue->extract(m_queue->begin());
        auto entry = node.mapped();
        if (!entry->active) continue;
        m_now = QDateTime::fromMSecsSinceEpoch(node.key(), kUTC);
        if (entry->repeat) m_queue->emplace(node.key() + entry->intervalMs, entry);
        else entry->active = false;
        auto fire = entry->fire;
        if (fire) fire();
    }
    m_now = QDateTime::fromMSecsSinceEpoch(target, kUTC);
}

int ManualClock::pendingTimers() const {
    int n = 0;
    for (const auto& [when, e] : *m_queue)
        if (e->active) ++n;
    return n;
}
