#include "Platform/AudioInputModule.h"

#include "Base/CompanionProgram.h"
#include "Platform/Logger.h"

#include "Platform/SharedLibrary.h"

#include <mutex>

namespace AudioInputModule {

QString defaultPath() { return CompanionProgram::path(QString::fromLatin1(kFileName)); }

AudioInputFactory factory(const QString& path) {
    // Shared by the factory's copies; the module stays loaded once opened, so the inputs it made
    // (and their code) outlive any copy of the factory.
    struct Module {
        explicit Module(const QString& path) : library(path) {}
        std::mutex mutex;
        SharedLibrary library;
        decltype(&quillory_make_audio_input) make = nullptr;
        bool tried = false;
    };
    auto module = std::make_shared<Module>(path);
    return [module]() -> std::unique_ptr<AudioInput> {
        std::lock_guard lock(module->mutex);
        if (!module->tried) {
            module->tried = true;
            if (!module->library.bind(module->make, "quillory_make_audio_input"))
                Logger(QStringLiteral("dictation"))
                    .error(QStringLiteral("The sound input could not be loaded (reinstall Quillory): %1")
                               .arg(module->library.problem()));
        }
        if (!module->make) return nullptr;
        return std::unique_ptr<AudioInput>(module->make());
    };
}

}  // namespace AudioInputModule
