#include "Platform/LinuxTokenizerLibrary.h"

#include "Providers/ProviderError.h"

QCoro::Task<std::shared_ptr<ModelTokenizer>> LinuxTokenizerLibrary::build(QString, bool) {
    throw ProviderError(QString::fromLatin1(kUnavailableReason));
    co_return {};
}

namespace {
TokenizerLibrary* g_override = nullptr;
}

TokenizerLibrary& TokenizerLibrary::shared() {
    static LinuxTokenizerLibrary library;
    return g_override ? *g_override : library;
}

void TokenizerLibrary::setShared(TokenizerLibrary* library) { g_override = library; }
