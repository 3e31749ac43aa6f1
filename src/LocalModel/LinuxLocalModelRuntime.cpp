#include "LocalModel/LinuxLocalModelRuntime.h"

#include "LocalModel/CpuModelContainer.h"
#include "LocalModel/DecoderModel.h"
#include "LocalModel/RowParallel.h"

#include "Base/PoolTask.h"

#include <QThreadPool>

#include <malloc.h>

QCoro::Task<std::shared_ptr<LocalModelContainer>> LinuxLocalModelRuntime::loadContainer(
    QString modelFolder, std::shared_ptr<const TokenizerLoader> tokenizerLoader) {
    // Mapping the files, reading their headers and the norm vectors runs on the pool, away from
    // the main thread; the weights are read from disk as generation first touches them.
    auto work = [modelFolder] { return DecoderModel::load(modelFolder); };
    // Awaited as a named task: this compiler mishandles temporaries inside a co_await.
    QCoro::Task<std::shared_ptr<const DecoderModel>> loading = onPool(std::move(work));
    std::shared_ptr<const DecoderModel> model = co_await loading;
    std::shared_ptr<ModelTokenizer> tokenizer = co_await tokenizerLoader->load(modelFolder);
    std::shared_ptr<LocalModelContainer> container =
        std::make_shared<CpuModelContainer>(std::move(model), std::move(tokenizer), m_rows);
    co_return container;
}

// On the shared pool too: trimming walks the whole heap, and waits on a release in progress.
void LinuxLocalModelRuntime::clearCache() {
    QThreadPool::globalInstance()->start([] { malloc_trim(0); });
}

void LinuxLocalModelRuntime::release(std::shared_ptr<LocalModelContainer> container) {
    if (!container) return;
    QThreadPool::globalInstance()->start([held = std::move(container)]() mutable {
        held.reset();
        malloc_trim(0);
    });
}
