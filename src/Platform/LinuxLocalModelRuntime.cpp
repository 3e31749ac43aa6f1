#include "Platform/LinuxLocalModelRuntime.h"

#include "Providers/ProviderError.h"

std::optional<QString> LinuxLocalModelRuntime::unavailableReason() const {
    return QString::fromLatin1(kUnavailableReason);
}

QCoro::Task<std::shared_ptr<LocalModelContainer>> LinuxLocalModelRuntime::loadContainer(
    QString, std::shared_ptr<const TokenizerLoader>) {
    throw ProviderError(QString::fromLatin1(kUnavailableReason));
    co_return {};
}

namespace {
LocalModelRuntime* g_override = nullptr;
}

LocalModelRuntime& LocalModelRuntime::shared() {
    static LinuxLocalModelRuntime runtime;
    return g_override ? *g_override : runtime;
}

void LocalModelRuntime::setShared(LocalModelRuntime* runtime) { g_override = runtime; }
