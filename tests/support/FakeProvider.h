#pragma once

#include "Providers/LLMProvider.h"

#include <QStringList>

#include <exception>
#include <memory>

// An engine with a scripted availability and reply, counting how often it is asked.
class FakeProvider final : public LLMProvider {
public:
    struct Script {
        QString id = QStringLiteral("fake");
        ProviderAvailability availability = ProviderAvailability::available();
        QStringList snapshots;
        std::exception_ptr failure;  // thrown after the snapshots, when set
    };
    struct Counters {
        int availabilityCalls = 0;
        int transformCalls = 0;
        TransformRequest lastRequest;
    };

    explicit FakeProvider(Script script) : m_script(std::move(script)), m_counters(std::make_shared<Counters>()) {}

    static std::shared_ptr<FakeProvider> make(QString id, QStringList snapshots,
                                              std::exception_ptr failure = nullptr,
                                              ProviderAvailability availability = ProviderAvailability::available()) {
        return std::make_shared<FakeProvider>(Script{std::move(id), std::move(availability), std::move(snapshots), failure});
    }

    QString id() const override { return m_script.id; }
    QString displayName() const override { return m_script.id; }
    QCoro::Task<ProviderAvailability> availability() const override {
        ++m_counters->availabilityCalls;
        ProviderAvailability availability = m_script.availability;  // co_return of a member would move it
        co_return availability;
    }
    SnapshotStream transform(TransformRequest request) const override {
        ++m_counters->transformCalls;
        m_counters->lastRequest = request;
        return reply(m_script.snapshots, m_script.failure);
    }

    const Counters& counters() const { return *m_counters; }

private:
    static SnapshotStream reply(QStringList snapshots, std::exception_ptr failure) {
        for (const QString& s : snapshots) co_yield QString(s);
        if (failure) std::rethrow_exception(failure);
    }
    Script m_script;
    std::shared_ptr<Counters> m_counters;
};
