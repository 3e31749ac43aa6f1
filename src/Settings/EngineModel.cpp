#include "Settings/EngineModel.h"

#include "Settings/SettingsTable.h"

#include "Base/Required.h"

#include "Providers/ReasoningSanitizer.h"
#include "Clipboard/ClipboardWriter.h"
#include "Base/CancellationToken.h"
#include "Platform/StoredSettings.h"
#include "Base/TextUtil.h"
#include "Platform/UserDefaults.h"
#include "Providers/OllamaProvider.h"
#include "Settings/LocalModelSource.h"

#include <QLocale>
#include <QPointer>
#include <QUrl>


namespace {

constexpr int kTestOutputCharacters = 50;

QString plural(int n, const QString& noun) {
    return QString::number(n) + QLatin1Char(' ') + noun + (n == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace

const QString& EngineModel::testInstructions() {
    static const QString text = QStringLiteral(
        "You are a text transformation tool. Reply with only the transformed text — no preamble, no explanations, no "
        "Markdown code fences (```), and no quotation marks around the output.");
    return text;
}

const QString& EngineModel::testPrompt() {
    static const QString text = QStringLiteral("Translate the following text into French.\n\nGood morning, friend!");
    return text;
}

EngineModel::EngineModel(SettingsTable& settings, UserDefaults& defaults, Workspace& workspace, Environment environment,
                         QObject* parent)
    : QObject(parent), m_settings(settings), m_defaults(defaults), m_workspace(workspace), m_env(std::move(environment)) {
    required(m_env.pasteboard, "pasteboard");
    required(m_env.clock, "clock");
    required(m_env.network, "network access");
    required(m_env.uptime, "uptime");
    connect(&localModel(), &LocalModelSource::changed, this, &EngineModel::changed);
    connect(&m_settings, &SettingsTable::settingChanged, this, [this](const QString& key) {
        if (key == StoredSettings::Key::preferredEngine || key == StoredSettings::Key::ollamaHost ||
            key == StoredSettings::Key::ollamaModel)
            Q_EMIT changed();
    });
}

EngineModel::~EngineModel() = default;

LocalModelSource& EngineModel::localModel() const {
    return *m_env.localModel;
}

double EngineModel::uptime() const { return m_env.uptime(); }

// ---- Engine

// Linux has no system on-device model: only the two engines that can run here are offered.
QList<EngineModel::EngineChoice> EngineModel::engineChoices() const {
    return {
        {QStringLiteral("Local model (built-in)"), QStringLiteral("mlx"), localModelUnavailableReason().value_or(QString())},
        {QStringLiteral("Ollama (local server)"), QStringLiteral("ollama"), QString()},
    };
}

// Any stored value but the two engines (the default "apple" among them) reads as the engine the
// chain answers with: the local model when it is installed and can run, else Ollama.
QString EngineModel::preferredEngine() const {
    const QString stored = m_settings.stringSetting(StoredSettings::Key::preferredEngine);
    if (stored == QLatin1String("mlx") || stored == QLatin1String("ollama")) return stored;
    const bool localModelRuns =
        localModelState().kind == MLXModelStore::State::Kind::Ready && !localModelUnavailableReason();
    return localModelRuns ? QStringLiteral("mlx") : QStringLiteral("ollama");
}
void EngineModel::setPreferredEngine(const QString& value) {
    m_settings.setSetting(StoredSettings::Key::preferredEngine, value);
}

// ---- Local Model

MLXModelStore::State EngineModel::localModelState() const { return localModel().state(); }

QString EngineModel::localModelStatusText() const {
    const MLXModelStore::State state = localModelState();
    switch (state.kind) {
    case MLXModelStore::State::Kind::Downloading: return QString::number(state.percent) + QLatin1Char('%');
    case MLXModelStore::State::Kind::Failed: return state.message;
    case MLXModelStore::State::Kind::NotDownloaded: return QStringLiteral("Not downloaded");
    case MLXModelStore::State::Kind::Ready:
        return QStringLiteral("Ready — ") +
               QLocale().formattedDataSize(localModel().sizeOnDisk(), 1, QLocale::DataSizeSIFormat) +
               QStringLiteral(" on disk");
    }
    return {};
}

EngineModel::LocalModelButton EngineModel::localModelButton() const {
    switch (localModelState().kind) {
    case MLXModelStore::State::Kind::Downloading: return LocalModelButton::cancelDownload;
    case MLXModelStore::State::Kind::Failed: return LocalModelButton::tryAgain;
    case MLXModelStore::State::Kind::Ready: return LocalModelButton::removeModel;
    case MLXModelStore::State::Kind::NotDownloaded: break;
    }
    return LocalModelButton::download;
}

QString EngineModel::localModelButtonTitle() const {
    switch (localModelButton()) {
    case LocalModelButton::cancelDownload: return QStringLiteral("Cancel Download");
    case LocalModelButton::tryAgain: return QStringLiteral("Try Again");
    case LocalModelButton::removeModel: return QStringLiteral("Remove Model");
    case LocalModelButton::download: break;
    }
    return QStringLiteral("Download ") + kLocalModelLabel + QStringLiteral(" — ") + kLocalModelSize;
}

void EngineModel::pressLocalModelButton() {
    LocalModelSource& model = localModel();
    switch (localModelButton()) {
    case LocalModelButton::cancelDownload:
        // With no running task there is nothing to stop, and the state stays as the store says.
        if (model.downloadRunning()) model.cancelDownload();
        break;
    case LocalModelButton::tryAgain:
    case LocalModelButton::download: model.download(); break;
    case LocalModelButton::removeModel: model.remove(); break;
    }
    Q_EMIT changed();
}

std::optional<QString> EngineModel::localModelUnavailableReason() const {
    std::optional<QString> reason = localModel().runtimeUnavailableReason();
    if (!reason || reason->isEmpty()) return std::nullopt;
    return reason->left(1).toUpper() + reason->mid(1) + QLatin1Char('.');
}

QString EngineModel::localModelCaption() {
    return kLocalModelLabel + QStringLiteral(
                                  " runs entirely on this computer — no server, no account. Once downloaded it answers "
                                  "first, unless Ollama is the preferred engine above; then it steps in automatically "
                                  "when Ollama can't answer.");
}

// ---- Ollama Connection

QString EngineModel::host() const {
    const std::optional<QString> stored = m_defaults.string(StoredSettings::Key::ollamaHost);
    return stored ? *stored : OllamaProvider::defaultHost();
}

void EngineModel::setHost(const QString& host) {
    if (host == m_defaults.string(StoredSettings::Key::ollamaHost)) return;
    m_settings.setSetting(StoredSettings::Key::ollamaHost, host);
}

QString EngineModel::hostNote() const {
    const std::optional<QString> name = OllamaProvider::remoteHost(m_defaults);
    if (!name) return {};
    QString note = QStringLiteral("Text you run through Ollama is sent to ") + *name;
    if (OllamaProvider::baseURL(m_defaults).scheme() == QStringLiteral("http"))
        note += QStringLiteral(" over an unencrypted connection");
    return note + QLatin1Char('.');
}

QString EngineModel::statusText() const {
    switch (m_connectionState) {
    case ConnectionState::connected:
        return QStringLiteral("Connected — ") + plural(m_modelCount, QStringLiteral("model"));
    case ConnectionState::failed: return m_failure;
    case ConnectionState::unknown: return QStringLiteral("—");
    case ConnectionState::checking: return QStringLiteral("Checking…");
    }
    return {};
}

EngineModel::Onboarding EngineModel::onboarding() const {
    if (m_connectionState == ConnectionState::failed) return Onboarding::notDetected;
    if (m_connectionState == ConnectionState::connected && m_modelCount == 0)
        return Onboarding::noModels;
    return Onboarding::none;
}

QString EngineModel::selectedModel() const { return m_settings.stringSetting(StoredSettings::Key::ollamaModel); }
void EngineModel::setSelectedModel(const QString& name) { m_settings.setSetting(StoredSettings::Key::ollamaModel, name); }

QStringList EngineModel::pickerModels() const {
    const QString stored = selectedModel();
    if (!stored.isEmpty() && !m_models.contains(stored)) return QStringList{stored} + m_models;
    return m_models;
}

QList<EngineModel::ModelEntry> EngineModel::modelEntries() const {
    QList<ModelEntry> entries{{QStringLiteral("Automatic (first suitable)"), QString()}};
    for (const QString& name : pickerModels())
        entries.append({m_thinkingModels.contains(name) ? name + QStringLiteral(" — thinking model, slow") : name, name});
    return entries;
}

QString EngineModel::thinkingWarning() const {
    const QString model = selectedModel();
    if (model.isEmpty() || !m_thinkingModels.contains(model)) return {};
    return QStringLiteral("⚠️ ") + model +
           QStringLiteral(" reasons at length before answering — transformations can take minutes. A non-thinking "
                          "model is strongly recommended.");
}

bool EngineModel::canRunTest() const { return m_connectionState == ConnectionState::connected; }

QString EngineModel::testResultText() const {
    if (!m_testResult) return {};
    if (!m_testResult->success) return QStringLiteral("✗ ") + m_testResult->output;
    return QStringLiteral("✓ “") + m_testResult->output + QStringLiteral("” (") +
           QString::asprintf("%.1f", m_testResult->seconds) + QStringLiteral("s)");
}

Workspace& EngineModel::workspace() const { return m_workspace; }

bool EngineModel::copyPullCommand() {
    return ClipboardWriter::write(kPullCommand, std::nullopt, *m_env.pasteboard);
}

QCoro::Task<> EngineModel::refresh() {
    QPointer<EngineModel> self(this);
    const qint64 generation = ++m_refreshGeneration;
    m_connectionState = ConnectionState::checking;
    Q_EMIT changed();

    const OllamaProvider engine(*m_env.ollamaCache, clock(), m_defaults, *m_env.network);
    QStringList names;
    std::optional<QString> failure;
    try {
        names = co_await engine.listModels();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // A refresh that a newer one overtook writes nothing: the host may have changed since.
    if (!self || generation != m_refreshGeneration) co_return;
    if (failure) {
        m_models.clear();
        m_thinkingModels.clear();
        m_failure = *failure;
        m_connectionState = ConnectionState::failed;
        Q_EMIT changed();
        co_return;
    }
    m_models = names;
    m_modelCount = int(names.size());
    m_connectionState = ConnectionState::connected;
    Q_EMIT changed();

    QSet<QString> thinking;
    for (const QString& name : names) {
        QStringList capabilities;
        try {
            capabilities = co_await engine.modelCapabilities(name);
        } catch (...) {
            co_return;  // cancelled with the program
        }
        if (!self || generation != m_refreshGeneration) co_return;
        if (capabilities.contains(QStringLiteral("thinking"))) thinking.insert(name);
    }
    m_thinkingModels = thinking;
    Q_EMIT changed();
}

QCoro::Task<> EngineModel::runTest() {
    if (m_testing) co_return;
    QPointer<EngineModel> self(this);
    m_testing = true;
    m_testResult.reset();
    Q_EMIT changed();

    const double start = uptime();
    const OllamaProvider engine(*m_env.ollamaCache, clock(), m_defaults, *m_env.network);
    TransformRequest request{testInstructions(), testPrompt(), std::nullopt};
    QString last;
    std::optional<QString> failure;
    try {
        auto stream = engine.transform(std::move(request));
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            last = *it;
            co_await ++it;
        }
    } catch (const CancelledError&) {
        failure = QStringLiteral("The test was cancelled.");
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self) co_return;
    if (failure) {
        m_testResult = TestResult{false, *failure, 0};
    } else {
        const double seconds = uptime() - start;
        const QString visible = TextUtil::trimmedWhitespaceAndNewlines(ReasoningSanitizer::visibleOutput(last));
        if (visible.isEmpty())
            m_testResult = TestResult{false, QStringLiteral("model returned no output"), 0};
        else
            m_testResult = TestResult{true, TextUtil::prefixCharacters(visible, kTestOutputCharacters), seconds};
    }
    m_testing = false;
    Q_EMIT changed();
}
