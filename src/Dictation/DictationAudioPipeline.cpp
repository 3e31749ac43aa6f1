#include "Dictation/DictationAudioPipeline.h"

#include "Platform/PcmAudio.h"

#include <QFuture>
#include <QPromise>

#include <qcoro/qcorofuture.h>

DictationAudioPipeline::DictationAudioPipeline(AudioInputFactory makeInput)
    : m_makeInput(std::move(makeInput)), m_queue(std::make_unique<QObject>()) {
    m_thread.setObjectName(QStringLiteral("ai.quillory.dictation-audio"));
    m_queue->moveToThread(&m_thread);
    m_thread.start();
}

DictationAudioPipeline::~DictationAudioPipeline() {
    {
        std::lock_guard lock(m_lock);
        m_stopRequested = true;
    }
    QMetaObject::invokeMethod(m_queue.get(), [this] { stopOnQueue(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QCoro::Task<QString> DictationAudioPipeline::start(std::vector<Consumer> consumers) {
    auto promise = std::make_shared<QPromise<QString>>();
    QFuture<QString> future = promise->future();
    promise->start();
    QMetaObject::invokeMethod(
        m_queue.get(),
        [this, promise, consumers = std::move(consumers)]() mutable {
            promise->addResult(startOnQueue(std::move(consumers)));
            promise->finish();
        },
        Qt::QueuedConnection);
    co_return co_await future;
}

QString DictationAudioPipeline::startOnQueue(std::vector<Consumer> consumers) {
    if (m_running) return {};
    {
        std::lock_guard lock(m_lock);
        if (m_stopRequested) return {};
    }
    m_input = m_makeInput ? m_makeInput() : nullptr;
    if (!m_input) return kNoSoundModule;
    const PcmFormat format = m_input->inputFormat();
    auto converter = format.isUsable() ? PcmConverter::make(format, canonicalFormat()) : nullptr;
    if (!converter) {
        m_input.reset();
        return kNoInputDevice;
    }
    m_converter = std::move(converter);
    auto tapConverter = m_converter;
    const QString error = m_input->start([tapConverter, consumers = std::move(consumers)](const PcmBuffer& buffer) {
        const std::optional<PcmBuffer> converted = convert(buffer, *tapConverter);
        if (!converted) return;
        for (const Consumer& consumer : consumers) consumer(*converted);
    });
    if (!error.isEmpty()) {
        m_input.reset();
        return error;
    }
    m_running = true;
    return {};
}

void DictationAudioPipeline::stop() {
    {
        std::lock_guard lock(m_lock);
        m_stopRequested = true;
    }
    QMetaObject::invokeMethod(m_queue.get(), [this] { stopOnQueue(); }, Qt::QueuedConnection);
}

void DictationAudioPipeline::stopOnQueue() {
    // Taken out first: the sound server's stop can dispatch this thread's posted events, and a
    // second stop among them must find nothing left to tear down.
    std::unique_ptr<AudioInput> input = std::move(m_input);
    m_running = false;
    if (input) input->stop();
}

std::optional<PcmBuffer> DictationAudioPipeline::convert(const PcmBuffer& buffer, PcmConverter& converter) {
    return converter.convert(buffer);
}
