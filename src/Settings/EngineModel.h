#pragma once

#include "Base/Clock.h"
#include "Platform/Uptime.h"
#include "Providers/MLXModelStore.h"
#include "Providers/OllamaProvider.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class SettingsTable;
class UserDefaults;
class Workspace;
class LocalModelSource;
class OllamaResolveCache;
class Pasteboard;
class QNetworkAccessManager;

// The Engine tab's model: the preferred engine with what each engine says about running here,
// the local model's state and its one button, and the Ollama connection (host, listing with
// thinking marks, model choice, the pull hint and the test translation). The listing and the
// test are tasks: a slow server never holds up the rest of the program.
class EngineModel : public QObject {
    Q_OBJECT
public:
    enum class ConnectionState { unknown, checking, connected, failed };
    struct Environment {
        LocalModelSource* localModel = nullptr;  // required: the downloadable model
        Clock* clock = nullptr;                  // required: request time-outs
        UptimeSource uptime;                     // required: times the test translation
        Pasteboard* pasteboard = nullptr;        // has to be handed in
        OllamaResolveCache* ollamaCache = nullptr;  // required: the program's Ollama model choice
        QNetworkAccessManager* network = nullptr;   // required: the Ollama server's requests
    };

    static inline const QString kLocalModelLabel = QStringLiteral("Qwen 3 (4B, 4-bit)");
    static inline const QString kLocalModelSize = QStringLiteral("2.3 GB");
    static inline const QString kPullCommand = OllamaProvider::kPullCommand;
    static inline const QString kOllamaDownloadURL = QStringLiteral("https://ollama.com/download/linux");
    static const QString& testInstructions();
    static const QString& testPrompt();

    EngineModel(SettingsTable& settings, UserDefaults& defaults, Workspace& workspace, Environment environment,
                QObject* parent = nullptr);
    ~EngineModel() override;

    // ---- Engine
    struct EngineChoice {
        QString label;
        QString value;
        QString note;  // why the engine cannot run here; empty when it can
    };
    QList<EngineChoice> engineChoices() const;
    QString preferredEngine() const;
    void setPreferredEngine(const QString& value);

    // ---- Local Model
    enum class LocalModelButton { cancelDownload, tryAgain, removeModel, download };
    MLXModelStore::State localModelState() const;
    QString localModelStatusText() const;  // "Not downloaded", "Ready — 2.3 GB on disk", "42%", the failure
    LocalModelButton localModelButton() const;
    QString localModelButtonTitle() const;
    void pressLocalModelButton();
    std::optional<QString> localModelUnavailableReason() const;
    static QString localModelCaption();

    // ---- Ollama Connection
    QString host() const;
    void setHost(const QString& host);  // stored at once; starts nothing
    // Orange note when copied text would go to another machine; empty for a loopback host.
    QString hostNote() const;
    ConnectionState connectionState() const { return m_connectionState; }
    // The server's models from the last refresh, and those of them that think before answering.
    const QStringList& models() const { return m_models; }
    const QSet<QString>& thinkingModels() const { return m_thinkingModels; }
    int connectedModelCount() const { return m_modelCount; }
    QString failureMessage() const { return m_failure; }
    QString statusText() const;
    enum class Onboarding { none, notDetected, noModels };
    Onboarding onboarding() const;
    QStringList pickerModels() const;
    struct ModelEntry {
        QString label;
        QString value;
    };
    QList<ModelEntry> modelEntries() const;
    QString selectedModel() const;
    void setSelectedModel(const QString& name);
    QString thinkingWarning() const;  // empty unless the chosen model is a thinking one
    bool canRunTest() const;

    struct TestResult {
        bool success = false;
        QString output;  // success: at most 50 characters of the cleaned reply; failure: the message
        double seconds = 0;
    };
    bool testing() const { return m_testing; }
    std::optional<TestResult> testResult() const { return m_testResult; }
    QString testResultText() const;
    // Puts the pull command on the clipboard as the program's own write (not a history entry).
    bool copyPullCommand();

    // Lists the server's models and their capabilities; only the latest refresh writes.
    QCoro::Task<> refresh();
    QCoro::Task<> runTest();
    // Where the download page opens.
    Workspace& workspace() const;

Q_SIGNALS:
    void changed();

private:
    LocalModelSource& localModel() const;
    Clock& clock() const { return *m_env.clock; }
    double uptime() const;

    SettingsTable& m_settings;
    UserDefaults& m_defaults;
    Workspace& m_workspace;
    Environment m_env;
    ConnectionState m_connectionState = ConnectionState::unknown;
    QStringList m_models;
    QSet<QString> m_thinkingModels;
    int m_modelCount = 0;
    QString m_failure;
    qint64 m_refreshGeneration = 0;
    bool m_testing = false;
    std::optional<TestResult> m_testResult;
};
