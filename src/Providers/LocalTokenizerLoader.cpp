#include "Providers/LocalTokenizerLoader.h"

#include "LocalModel/TokenizerLibrary.h"
#include "Providers/LocalTokenizerBridge.h"

QCoro::Task<std::shared_ptr<ModelTokenizer>> LocalTokenizerLoader::load(QString modelFolder) const {
    std::shared_ptr<ModelTokenizer> upstream = co_await m_library.build(modelFolder, true);
    co_return std::make_shared<LocalTokenizerBridge>(std::move(upstream));
}
