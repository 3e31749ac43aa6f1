#include "LocalModel/LinuxLocalModelRuntime.h"

#include "LocalModel/CpuModelContainer.h"
#include "LocalModel/DecoderModel.h"
#include "LocalModel/RowParallel.h"

#include <malloc.h>

QCoro::Task<std::shared_ptr<LocalModelContainer>> LinuxLocalModelRuntime::loadContainer(
    QString modelFolder, std::shared_ptr<const TokenizerLoader> tokenizerLoader) {
    // Mapping the files and checking their headers is quick; the weights are read from disk
    // as generation first touches them, on the generating threads.
    std::shared_ptr<const DecoderModel> model = DecoderModel::load(modelFolder);
    std::shared_ptr<ModelTokenizer> tokenizer = co_await tokenizerLoader->load(modelFolder);
    std::shared_ptr<LocalModelContainer> container =
        std::make_shared<CpuModelContainer>(std::move(model), std::move(tokenizer), m_rows);
    co_return container;
}

void LinuxLocalModelRuntime::clearCache() { malloc_trim(0); }
