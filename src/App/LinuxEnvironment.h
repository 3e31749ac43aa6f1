#pragma once

#include "App/AppCoordinator.h"

#include <memory>

class DictationWarmup;
class LinuxLocalModelRuntime;
class LinuxTokenizerLibrary;
class PocketSphinxSpeechEngine;
class RowParallel;

// The machine the program runs on: this desktop's own implementation of every outside facility
// the coordinator is handed. Built once in main(), before the coordinator, and outlives it; tests
// hand the coordinator doubles instead.
class LinuxEnvironment {
public:
    LinuxEnvironment();
    ~LinuxEnvironment();
    LinuxEnvironment(const LinuxEnvironment&) = delete;
    LinuxEnvironment& operator=(const LinuxEnvironment&) = delete;

    // `env` with every facility it leaves empty set to this machine's own; what it already holds
    // (a test's double, a test's trace) stays.
    AppCoordinator::Environment fill(AppCoordinator::Environment env);

private:
    // The machine's own speech engine and the stores over the program's models, made at the
    // first fill() that needs them and kept for the program's life.
    std::unique_ptr<PocketSphinxSpeechEngine> m_speech;
    std::unique_ptr<DictationWarmup> m_dictationWarmup;
    std::unique_ptr<DictationModelStore> m_dictationModels;
    // One runtime holds the local model, so every engine and the tour share it.
    std::unique_ptr<RowParallel> m_rows;
    std::unique_ptr<LinuxTokenizerLibrary> m_tokenizers;
    std::unique_ptr<LinuxLocalModelRuntime> m_localModelLayer;
    std::unique_ptr<MLXModelRuntime> m_localModelRuntime;
    std::unique_ptr<OllamaResolveCache> m_ollamaCache;
    std::unique_ptr<MLXModelStore> m_localModelStore;
};
