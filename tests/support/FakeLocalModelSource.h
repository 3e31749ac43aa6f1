#pragma once

#include "Settings/LocalModelSource.h"

#include <QStringList>

#include <optional>

// The downloadable model as a test scripts it: the state and size it reports, and the calls it
// was asked (download, cancel, remove).
class FakeLocalModelSource final : public LocalModelSource {
public:
    using State = MLXModelStore::State;

    State current;
    qint64 bytes = 0;
    bool running = false;
    std::optional<QString> reason;
    QStringList calls;

    State state() const override { return current; }
    qint64 sizeOnDisk() const override { return bytes; }
    bool downloadRunning() const override { return running; }
    void download() override { calls << "download"; }
    void cancelDownload() override {
        calls << "cancel";
        running = false;
        current = State::notDownloaded();
        Q_EMIT changed();
    }
    void remove() override { calls << "remove"; }
    std::optional<QString> runtimeUnavailableReason() const override { return reason; }
};
