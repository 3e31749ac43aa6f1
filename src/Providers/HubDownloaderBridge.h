#pragma once

#include "Base/CancellationToken.h"
#include "Providers/ModelHubClient.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// Adapts the model-hub client to the one call the model store makes: download a snapshot
// of a repository revision, restricted to file patterns, at most 8 files at a time.
class HubDownloaderBridge {
public:
    static constexpr int kParallelDownloads = 8;

    explicit HubDownloaderBridge(ModelHubClient& client) : m_client(client) {}

    // Gives back the snapshot's local folder. An unusable id fails with ProviderError
    // "invalid model repository id '<id>'"; useLatest is accepted and not used.
    QCoro::Task<QString> download(QString id, std::optional<QString> revision, QStringList matching, bool useLatest,
                                  ModelHubClient::ProgressHandler progressHandler, CancellationToken cancellation);

private:
    ModelHubClient& m_client;
};
