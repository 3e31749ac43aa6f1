#pragma once

#include "Actions/ImageSource.h"
#include "Dictation/DictationTranscript.h"
#include "Images/ColorAnalyzer.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <variant>

// What the popup shows: one case at a time, with its values.
class PopupPhase {
public:
    struct Actions { bool operator==(const Actions&) const = default; };
    struct ImageActions { bool operator==(const ImageActions&) const = default; };
    struct FolderInput {
        std::optional<QString> error;
        bool operator==(const FolderInput&) const = default;
    };
    struct PromptInput { bool operator==(const PromptInput&) const = default; };
    struct LanguageChoice {
        QStringList languages;
        bool operator==(const LanguageChoice&) const = default;
    };
    struct TooLong { bool operator==(const TooLong&) const = default; };
    struct Running {
        QString actionTitle;
        QString engine;
        QString partial;
        bool operator==(const Running&) const = default;
    };
    struct Done {
        QString engine;  // "Quillory" for the popup's own confirmations
        bool pasted = false;
        std::optional<QUrl> resultURL;
        std::optional<QString> deliveredTo;
        std::optional<QString> resultText;
        std::optional<QList<ColorAnalyzer::DominantColor>> resultColors;
        std::optional<ImageSource> chainSource;
        std::optional<QString> label;
        std::optional<QString> restoreText;
        bool operator==(const Done&) const = default;
    };
    struct Unchanged {
        QString engine;
        bool operator==(const Unchanged&) const = default;
    };
    struct Saved {
        QString folderName;
        QString path;
        bool operator==(const Saved&) const = default;
    };
    struct ActionInstallOffer {
        QString name;
        bool operator==(const ActionInstallOffer&) const = default;
    };
    struct Failed {
        QString message;
        bool operator==(const Failed&) const = default;
    };
    struct Dictating {
        std::optional<QString> label;
        std::optional<QString> note;
        QString partial;
        bool operator==(const Dictating&) const = default;
    };
    struct DictationSave {
        DictationTranscript transcript;
        std::optional<QString> note;
        bool operator==(const DictationSave&) const = default;
    };

    // The order of the cases is the order of `kind()`.
    using Value = std::variant<Actions, ImageActions, FolderInput, PromptInput, LanguageChoice, TooLong, Running,
                               Done, Unchanged, Saved, ActionInstallOffer, Failed, Dictating, DictationSave>;

    enum Kind {
        actions, imageActions, folderInput, promptInput, languageChoice, tooLong, running,
        done, unchanged, saved, actionInstallOffer, failed, dictating, dictationSave
    };

    PopupPhase() = default;  // actions
    template <typename Case, typename = std::enable_if_t<std::is_constructible_v<Value, Case>>>
    PopupPhase(Case value) : m_value(std::move(value)) {}  // NOLINT: each case converts implicitly

    // The case's position, ignoring its values: the view's identity for its content.
    int kind() const { return int(m_value.index()); }
    bool is(Kind k) const { return kind() == k; }

    template <typename Case>
    const Case* as() const { return std::get_if<Case>(&m_value); }
    template <typename Case>
    Case* as() { return std::get_if<Case>(&m_value); }
    const Value& value() const { return m_value; }

    // Same case and every value equal.
    bool operator==(const PopupPhase&) const = default;

private:
    Value m_value;
};
