#pragma once

#include "Platform/SpeechEngine.h"

#include <QFuture>
#include <QHash>
#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <functional>
#include <memory>

// Holds a call of a double until the test lets it go, so work can happen while it waits.
class CallGates {
public:
    // The next call named `name` waits until release(name).
    void hold(const QString& name) {
        auto p = std::make_shared<QPromise<void>>();
        p->start();
        m_gates.insert(name, p);
    }
    void release(const QString& name) {
        if (auto p = m_gates.take(name)) p->finish();
    }
    bool isHeld(const QString& name) const { return m_gates.contains(name); }
    QCoro::Task<> pass(const QString& name) {
        if (!m_gates.contains(name)) co_return;
        QFuture<void> f = m_gates.value(name)->future();
        co_await f;
    }

private:
    QHash<QString, std::shared_ptr<QPromise<void>>> m_gates;
};

class FakeSpeechInstallation final : public SpeechAssetInstallation {
public:
    QString error;  // what downloadAndInstall() ends with
    double fraction = 0;
    QString detail;
    int runs = 0;
    bool cancelled = false;
    CallGates gates;  // "download"
    std::function<void()> onInstalled;

    QCoro::Task<QString> downloadAndInstall() override {
        ++runs;
        co_await gates.pass(QStringLiteral("download"));
        if (cancelled) co_return QStringLiteral("The download was cancelled");
        if (error.isEmpty() && onInstalled) onInstalled();
        const QString result = error;  // co_return of a member would move it
        co_return result;
    }
    double fractionCompleted() const override { return fraction; }
    QString progressDetail() const override { return detail; }
    void cancel() override {
        cancelled = true;
        gates.release(QStringLiteral("download"));
    }
};

class FakeSpeechAnalyzer final : public SpeechAnalyzer {
public:
    QString contextError;
    QString startError;
    QStringList context;
    bool started = false, finalized = false, cancelled = false;
    std::vector<PcmBuffer> pushed;
    std::function<void(const SpeechResult&)> onResult;
    CallGates gates;  // "start", "finalize"
    std::function<void()> onFinalize;  // runs before finalize resumes (last results)

    QCoro::Task<QString> setContext(const QStringList& words) override {
        context = words;
        const QString result = contextError;
        co_return result;
    }
    QCoro::Task<QString> start(std::function<void(const SpeechResult&)> deliver) override {
        co_await gates.pass(QStringLiteral("start"));
        if (!startError.isEmpty()) {
            const QString result = startError;
            co_return result;
        }
        started = true;
        onResult = std::move(deliver);
        co_return QString();
    }
    void push(const PcmBuffer& buffer) override { pushed.push_back(buffer); }
    QCoro::Task<> finalize() override {
        co_await gates.pass(QStringLiteral("finalize"));
        finalized = true;
        if (onFinalize) onFinalize();
    }
    void cancel() override { cancelled = true; }
    void deliver(const SpeechResult& r) {
        if (onResult && !cancelled) onResult(r);
    }
    qint64 pushedFrames() const {
        qint64 n = 0;
        for (const auto& b : pushed) n += b.frameLength();
        return n;
    }
};

// A scripted speech engine: what it supports and has installed, what its installation request
// gives and which format it offers; every call is counted and can be held.
class FakeSpeechEngine final : public SpeechEngine {
public:
    QStringList supported{QStringLiteral("en-US")};
    QStringList installed{QStringLiteral("en-US")};
    QString requestError;
    std::shared_ptr<FakeSpeechInstallation> installation;  // none: nothing to install
    std::optional<PcmFormat> format = PcmFormat{16000, 1, PcmFormat::Sample::int16};
    QHash<QString, int> calls;
    CallGates gates;  // "supported", "installed", "request", "format"
    FakeSpeechAnalyzer* lastAnalyzer = nullptr;
    std::function<void(FakeSpeechAnalyzer&)> prepareAnalyzer;

    QCoro::Task<QStringList> supportedLocales() override {
        ++calls[QStringLiteral("supported")];
        co_await gates.pass(QStringLiteral("supported"));
        const QStringList result = supported;
        co_return result;
    }
    QCoro::Task<QStringList> installedLocales() override {
        ++calls[QStringLiteral("installed")];
        co_await gates.pass(QStringLiteral("installed"));
        const QStringList result = installed;
        co_return result;
    }
    QCoro::Task<SpeechAssetRequest> assetInstallationRequest(const SpeechTranscriber&) override {
        ++calls[QStringLiteral("request")];
        co_await gates.pass(QStringLiteral("request"));
        co_return SpeechAssetRequest{requestError, installation};
    }
    QCoro::Task<std::optional<PcmFormat>> bestAudioFormat(const SpeechTranscriber&) override {
        ++calls[QStringLiteral("format")];
        co_await gates.pass(QStringLiteral("format"));
        const std::optional<PcmFormat> result = format;
        co_return result;
    }
    std::unique_ptr<SpeechAnalyzer> makeAnalyzer(const SpeechTranscriber&) override {
        ++calls[QStringLiteral("analyzer")];
        auto a = std::make_unique<FakeSpeechAnalyzer>();
        lastAnalyzer = a.get();
        if (prepareAnalyzer) prepareAnalyzer(*a);
        return a;
    }
};
