#include "Dictation/DictationModelMenu.h"

#include "Base/TextUtil.h"

#include <algorithm>

namespace DictationModelMenu {

QString explainer(const QString& modelsFolder) {
    return QStringLiteral("Dictation runs entirely on this computer with a PocketSphinx speech model: US English comes "
                          "with the Debian package pocketsphinx-en-us, other languages go into ") +
           modelsFolder + QStringLiteral(". Audio never leaves this computer.");
}

QString howToAdd(const QString& modelsFolder) {
    return QStringLiteral("This build downloads no speech models. For US English install the Debian package "
                          "pocketsphinx-en-us; for another language put its PocketSphinx model folder, named for the "
                          "language (for example de-DE), into ") +
           modelsFolder + QStringLiteral(". Quillory looks again each time this menu opens.");
}

Presentation presentation(const DictationModelState& state, const QString& modelsFolder) {
    using Kind = DictationModelState::Kind;
    const QString e = explainer(modelsFolder);
    Presentation p;
    switch (state.kind) {
    case Kind::downloading: {
        QString title = QStringLiteral("Downloading Dictation Model… ") + QString::number(std::clamp(state.percent, 0, 100)) +
                        QStringLiteral("%");
        if (state.detail && !state.detail->isEmpty()) title += QStringLiteral(" (") + *state.detail + QStringLiteral(")");
        p.statusTitle = title;
        p.statusToolTip = e;
        p.actionTitle = QStringLiteral("Cancel Model Download");
        p.actionIsCancel = true;
        break;
    }
    case Kind::failed: {
        const QString shortened = TextUtil::characterCount(state.message) <= kFailureCharacters
                                      ? state.message
                                      : TextUtil::prefixCharacters(state.message, kFailureCharacters) + QStringLiteral("…");
        p.statusTitle = QStringLiteral("Model download failed: ") + shortened;
        p.statusToolTip = state.message;
        p.actionTitle = kOpenFolderTitle;
        p.actionToolTip = howToAdd(modelsFolder);
        break;
    }
    case Kind::unsupported:
        p.statusTitle = QStringLiteral("Dictation isn't available on this computer");
        p.statusToolTip = QStringLiteral("No PocketSphinx speech model is known for this language.");
        p.dictateEnabled = false;
        break;
    case Kind::notInstalled:
        p.statusTitle = QStringLiteral("Dictation model not installed");
        p.statusToolTip = e;
        p.actionTitle = kOpenFolderTitle;
        p.actionToolTip = howToAdd(modelsFolder);
        break;
    case Kind::downloadingExternally:
        p.statusTitle = QStringLiteral("Downloading Dictation Model…");
        p.statusToolTip = e;
        break;
    case Kind::unknown:
    case Kind::installed: break;
    }
    return p;
}

}  // namespace DictationModelMenu
