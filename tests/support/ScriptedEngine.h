#pragma once

#include "Providers/LLMProvider.h"

#include <QList>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <exception>
#include <memory>

// An engine that answers each request with the next scripted reply (the last one repeats),
// recording every request. A reply may fail after its snapshots, or hold before its last
// snapshot until `release()` is called (to cancel a run mid-stream).
class ScriptedEngine final : public LLMProvider {
public:
    struct Reply {
        QStringList snapshots;
        std::exception_ptr failure;
        bool hold = false;  // wait for release() before the last snapshot
    };
    struct State {
        QList<Reply> replies;
        QList<TransformRequest> requests;
        int availabilityCalls = 0;
        ProviderAvailability availability = ProviderAvailability::available();
        std::exception_ptr availabilityFailure;  // thrown by availability() (a fault no engine reports)
        std::shared_ptr<QTimer> gate;
        bool holding = false;
        int endedStreams = 0;  // answers run to their end or dropped by the one reading them
    };

    ScriptedEngine(QString id, QList<Reply> replies, QString name = {})
        : m_id(std::move(id)), m_name(name.isEmpty() ? m_id : std::move(name)), m_state(std::make_shared<State>()) {
        m_state->replies = std::move(replies);
        m_state->gate = std::make_shared<QTimer>();
        m_state->gate->setSingleShot(true);
        m_state->gate->setInterval(0);
    }
    static std::shared_ptr<ScriptedEngine> answering(QString id, QStringList texts) {
        QList<Reply> replies;
        for (QString& t : texts) replies.append(Reply{{t}, nullptr, false});
        return std::make_shared<ScriptedEngine>(std::move(id), std::move(replies));
    }
    static std::shared_ptr<ScriptedEngine> unavailable(QString id, QString reason) {
        auto e = std::make_shared<ScriptedEngine>(id, QList<Reply>{});
        e->m_state->availability = ProviderAvailability::unavailable(std::move(reason));
        return e;
    }

    QString id() const override { return m_id; }
    QString displayName() const override { return m_name; }
    QCoro::Task<ProviderAvailability> availability() const override {
        ++m_state->availabilityCalls;
        if (m_state->availabilityFailure) std::rethrow_exception(m_state->availabilityFailure);
        // A copy: QCoro moves from what co_return names.
        ProviderAvailability answer = m_state->availability;
        co_return answer;
    }
    SnapshotStream transform(TransformRequest request) const override {
        const int index = int(m_state->requests.size());
        m_state->requests.append(request);
        Reply reply = m_state->replies.isEmpty() ? Reply{} : m_state->replies.value(index, m_state->replies.last());
        return stream(m_state, std::move(reply), Ending(m_state));
    }

    const State& state() const { return *m_state; }
    State& state() { return *m_state; }
    const QList<TransformRequest>& requests() const { return m_state->requests; }
    bool isHolding() const { return m_state->holding; }
    void release() { m_state->gate->start(); }

private:
    // Counts an answer as ended when its coroutine goes, run or not: held by the coroutine's
    // frame as a parameter, it is destroyed with the frame.
    struct Ending {
        std::shared_ptr<State> state;
        explicit Ending(std::shared_ptr<State> s) : state(std::move(s)) {}
        Ending(Ending&&) = default;
        ~Ending() {
            if (state) ++state->endedStreams;
        }
    };
    static SnapshotStream stream(std::shared_ptr<State> state, Reply reply, Ending) {
        for (qsizetype i = 0; i < reply.snapshots.size(); ++i) {
            if (reply.hold && i == reply.snapshots.size() - 1) {
                state->holding = true;
                co_await qCoro(state->gate.get(), &QTimer::timeout);
                state->holding = false;
            }
            co_yield QString(reply.snapshots[i]);
        }
        if (reply.failure) std::rethrow_exception(reply.failure);
    }

    QString m_id;
    QString m_name;
    std::shared_ptr<State> m_state;
};
