#pragma once

#include "Base/Clock.h"
#include "Platform/SentenceEmbedding.h"

#include <QHash>
#include <QStringList>

#include <memory>

// A sentence embedding of our own for tests: each text takes `secondsPerText` on the given
// clock, and its vector comes from a table, else from its characters (never of unit length).
// What it was asked is shared with the test after the object moves into an embedder.
class FakeSentenceEmbedding final : public SentenceEmbedding {
public:
    struct Script {
        Preparation preparation;
        double secondsPerText = 0;
        QHash<QString, std::vector<double>> vectors;
        QStringList inputs;
        int preparations = 0;
    };

    FakeSentenceEmbedding(std::shared_ptr<Script> script, Clock& clock) : m_script(std::move(script)), m_clock(clock) {}

    QString modelID() const override { return QStringLiteral("fake-embed-v1"); }
    QCoro::Task<Preparation> prepare() override {
        ++m_script->preparations;
        co_return m_script->preparation;
    }
    QCoro::Task<std::optional<std::vector<double>>> embed(QString text) override {
        const std::shared_ptr<Script> script = m_script;
        script->inputs << text;
        if (script->secondsPerText > 0) {
            auto sleeping = m_clock.sleep(script->secondsPerText);
            co_await sleeping;
        }
        if (script->vectors.contains(text)) co_return script->vectors.value(text);
        std::vector<double> v(4, 0.0);
        for (qsizetype i = 0; i < text.size(); ++i) v[size_t(i % 4)] += text.at(i).unicode() % 7 + 1;
        co_return v;
    }

private:
    std::shared_ptr<Script> m_script;
    Clock& m_clock;
};
