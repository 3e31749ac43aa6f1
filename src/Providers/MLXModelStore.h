#pragma once

#include "Base/Clock.h"
#include "Platform/Logger.h"
#include "Providers/ModelDownloadCoordinator.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class UserDefaults;

// The files of the one local model: where they live, whether they are installed, the download
// of the pinned revision with a percent progress, their size on disk and their removal.
// Main thread only; the size measure and the progress tick run on the thread pool.
class MLXModelStore : public QObject {
    Q_OBJECT
public:
    struct State {
        enum class Kind { NotDownloaded, Downloading, Ready, Failed };
        Kind kind = Kind::NotDownloaded;
        int percent = 0;   // Downloading: 0 to 99
        QString message;   // Failed: the error's description

        static State notDownloaded() { return {}; }
        static State downloading(int percent) { return {Kind::Downloading, percent, {}}; }
        static State ready() { return {Kind::Ready, 0, {}}; }
        static State failed(QString message) { return {Kind::Failed, 0, std::move(message)}; }
        bool operator==(const State&) const = default;
    };

    static constexpr const char* kRepositoryId = "mlx-community/Qwen3-4B-Instruct-2507-4bit";
    static constexpr const char* kRevision = "50d427756c6b1b2fe0c0a10f67fbda1fc8e82c1b";
    static constexpr qint64 kTotalBytes = 2278969737;  // the pinned files together
    static constexpr double kProgressInterval = 1.0;
    static QStringList filePatterns();

    struct Options {
        QUrl hubEndpoint;                   // empty: the public hub
        Clock* clock = nullptr;             // required
        UserDefaults* defaults = nullptr;   // required: where the downloaded folder is recorded
        std::function<void()> unloadModel;  // required: drops the model the runtime holds
    };

    explicit MLXModelStore(Options options, QObject* parent = nullptr);
    ~MLXModelStore() override;

    // "$XDG_DATA_HOME/Quillory/models".
    static QString modelsDirectory();
    // The folder named by "mlxModelPath" when it lies strictly inside the models folder and
    // holds at least one ".safetensors" file.
    static std::optional<QString> installedModelDirectory(const UserDefaults& defaults);
    // Every byte under the models folder (finished and partial files); 0 when it is missing.
    static qint64 bytesOnDisk();
    // The shown percent for a byte count: rounded down, capped at 99.
    static int downloadPercent(qint64 bytes);

    State state() const { return m_state; }
    qint64 sizeOnDisk() const { return m_sizeOnDisk; }
    const ModelDownloadCoordinator& downloads() const { return m_downloads; }

    void refresh();
    void download();
    void cancelDownload();
    void remove();

Q_SIGNALS:
    void stateChanged();
    void sizeOnDiskChanged();

private:
    void setState(State state);
    void setSizeOnDisk(qint64 bytes);
    void updateSizeOnDisk();
    QCoro::Task<> progressTick();

    Options m_options;
    Clock& m_clock;
    UserDefaults& m_defaults;
    State m_state;
    qint64 m_sizeOnDisk = 0;
    Logger m_log{QStringLiteral("mlx-store")};
    ModelDownloadCoordinator m_downloads;
};
