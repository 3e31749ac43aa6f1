#pragma once

#include "Dictation/DictationController.h"
#include "Dictation/DictationModelState.h"
#include "Platform/Logger.h"
#include "Providers/ModelDownloadCoordinator.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class Clock;
class DictationWarmup;
class SpeechAssetInstallation;

// The speech model's state for the status menu: probes whether the dictation locale's model is
// there, runs the menu's download through the download coordinator and mirrors a dictation
// session that installs the model itself. Main thread only; publishes on every change.
class DictationModelStore : public QObject {
    Q_OBJECT
public:
    static constexpr double kPollSeconds = 0.5;

    // Probes at once; `warmup` is the preparation it asks, `modelsFolder` where the speech
    // engine finds its models (what the menu shows and opens).
    DictationModelStore(DictationWarmup& warmup, Clock& clock, QString modelsFolder, QObject* parent = nullptr);
    ~DictationModelStore() override;

    const DictationModelState& state() const { return m_state; }
    bool isDownloadRunning() const;
    const QString& modelsFolder() const { return m_modelsFolder; }

    // A probe of the model's status, unless a download is going on.
    void refresh();
    void download();
    void cancelDownload();
    void noteDictationStatus(DictationController::Status status);

Q_SIGNALS:
    void stateChanged(const DictationModelState& state);

private:
    struct Module {
        QString locale;
    };
    QCoro::Task<std::optional<Module>> probeModule();
    QCoro::Task<> runProbe(int g);
    void applyProbe(const DictationModelState& state, int g);
    static QCoro::Task<> runDownload(QPointer<DictationModelStore> self, ModelDownloadCoordinator::Token token);
    static QCoro::Task<> progressTick(QPointer<DictationModelStore> self, ModelDownloadCoordinator::Token token);
    void downloadInstalled(const QString& locale);
    void downloadFailed(const QString& error);
    void noteProgress();
    void setState(const DictationModelState& state);
    DictationWarmup& warmup() const { return m_warmup; }

    DictationWarmup& m_warmup;
    Clock& m_clock;
    QString m_modelsFolder;
    DictationModelState m_state;
    std::unique_ptr<ModelDownloadCoordinator> m_downloads;
    std::shared_ptr<SpeechAssetInstallation> m_activeProgress;
    bool m_sessionDownloading = false;
    int m_probeGeneration = 0;
    Logger m_logger{QStringLiteral("dictation-model")};
};
