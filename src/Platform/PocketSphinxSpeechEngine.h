#pragma once

#include "Platform/SpeechEngine.h"

#include <QHash>

#include <mutex>

// Speech recognition with PocketSphinx. A speech model is a folder holding an acoustic-model
// folder (with "mdef"), a word language model ("*.lm.bin", "*.lm" or "*.DMP") and a
// pronunciation dictionary ("*.dict"). US English comes from the system folder (Debian's
// pocketsphinx-en-us); a folder named by a locale id ("de-DE") in the models folder adds that
// locale and wins over the system one for its locale. Nothing is downloaded: a locale without
// a complete folder has an installation request that fails with where the model comes from.
class PocketSphinxSpeechEngine final : public SpeechEngine {
public:
    struct ModelFiles {
        QString acousticModel, languageModel, dictionary;
    };
    struct LoadedModel;

    PocketSphinxSpeechEngine(QString systemFolder, QString modelsFolder);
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

    // Loads the locale's model once (off the main thread) and keeps it; the reason on failure.
    QCoro::Task<QString> loadModel(const QString& locale);
    std::shared_ptr<LoadedModel> modelFor(const QString& locale);

private:
    QStringList supportedNow() const;
    QStringList installedNow() const;

    QString m_systemFolder, m_modelsFolder;
    std::mutex m_mutex;
    QHash<QString, std::shared_ptr<LoadedModel>> m_models;
};
