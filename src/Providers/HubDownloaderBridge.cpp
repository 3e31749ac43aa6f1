#include "Providers/HubDownloaderBridge.h"

#include "Providers/ProviderError.h"

QCoro::Task<QString> HubDownloaderBridge::download(QString id, std::optional<QString> revision, QStringList matching,
                                                   bool /*useLatest*/, ModelHubClient::ProgressHandler progressHandler,
                                                   CancellationToken cancellation) {
    if (!ModelHubClient::isValidRepositoryId(id))
        throw ProviderError(QStringLiteral("invalid model repository id '%1'").arg(id));
    co_return co_await m_client.snapshot(id, revision.value_or(QStringLiteral("main")), matching, kParallelDownloads,
                                         std::move(progressHandler), cancellation);
}
