#pragma once

#include "Platform/SpeechEngine.h"

#include <QHash>

#include <map>
#include <memory>
#include <mutex>

class Clock;
class ClockTimer;

// Speech recognition with PocketSphinx. A speech model is a folder holding an acoustic-model
// folder (with "mdef"), a word language model ("*.lm.bin", "*.lm" or "*.DMP") and a
// pronunciation dictionary ("*.dict"). US English comes from the system folder (Debian's
// pocketsphinx-en-us); a folder named by a locale id ("de-DE") in the models folder adds that
// locale and wins over the system one for its locale. Nothing is downloaded: a locale without
// a complete folder has an installation request that fails with where the model comes from.
// The decoder (most of the engine's memory) exists only around dictations: built when an analysis
// starts, kept for a while after it ends so that a next dictation starts warm, then freed.
class PocketSphinxSpeechEngine final : public SpeechEngine {
public:
    struct ModelFiles {
        QString acousticModel, languageModel, dictionary;
    };
    struct Decoder;

    // How long a decoder is kept after its analysis ended.
    static constexpr double kKeepDecoderSeconds = 60;

    PocketSphinxSpeechEngine(QString systemFolder, QString modelsFolder, Clock& clock);
    ~PocketSphinxSpeechEngine() override;

    static QString defaultSystemFolder();  // /usr/share/pocketsphinx/model/en-us
    static QString defaultModelsFolder();  // "SpeechModels" in Quillory's data folder

    // The files of a complete model folder; nullopt when something is missing.
    static std::optional<ModelFiles> inspect(const QString& folder);
    // The folder that holds (or would hold) the locale's model.
    QString folderFor(const QString& locale) const;
    // Why the locale's model can't be had in this build.
    QString missingModelSentence(const QString& locale) const;

    QCoro::Task<QStringList> supportedLocales() override;
    QCoro::Task<QStringList> installedLocales() override;
    QCoro::Task<SpeechAssetRequest> assetInstallationRequest(const SpeechTranscriber& transcriber) override;
    QCoro::Task<std::optional<PcmFormat>> bestAudioFormat(const SpeechTranscriber& transcriber) override;
    std::unique_ptr<SpeechAnalyzer> makeAnalyzer(const SpeechTranscriber& transcriber) override;

    static PcmFormat analyzerFormat() { return {16000, 1, PcmFormat::Sample::int16}; }

    // Checks once (off the main thread) that the locale's model files open and form a valid
    // configuration, and asks the kernel to read them ahead; builds no decoder. The reason on failure.
    QCoro::Task<QString> checkModel(const QString& locale);
    // The files of a checked model; nullopt before checkModel succeeded.
    std::optional<ModelFiles> checkedFiles(const QString& locale) const;
    // Whether a decoder is kept for the locale (between dictations).
    bool hasKeptDecoder(const QString& locale) const;

    // For the analyses (main thread): the kept decoder, if any, and its return when an analysis ends.
    std::unique_ptr<Decoder> takeDecoder(const QString& locale);
    void keepDecoder(const QString& locale, std::unique_ptr<Decoder> decoder);
    // Builds a decoder from the files (any thread; slow).
    static std::unique_ptr<Decoder> buildDecoder(const ModelFiles& files);

private:
    QStringList supportedNow() const;
    QStringList installedNow() const;
    void releaseDecoder(const QString& locale);

    QString m_systemFolder, m_modelsFolder;
    Clock& m_clock;
    mutable std::mutex m_mutex;
    QHash<QString, ModelFiles> m_checked;
    // Main thread only.
    std::map<QString, std::unique_ptr<Decoder>> m_kept;
    std::map<QString, std::unique_ptr<ClockTimer>> m_releaseTimers;
};
