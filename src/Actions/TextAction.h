#pragma once

#include "Actions/ImageSource.h"
#include "Clipboard/CopyEvent.h"

#include <QString>
#include <QStringList>

#include <optional>

// Everything the program can do to copied text: a fixed rewrite (stripsFormatting, cleansLink),
// a script, or a prompt for the language-model engines. Plain data; the kind of work follows
// from the fields.
struct TextAction {
    QString id;
    QString title;
    QString systemImage;
    QString promptTemplate;  // "{{text}}" and "{{language}}" are filled in; empty when no engine runs it
    std::optional<QStringList> languages;
    std::optional<double> minOutputRatio;
    std::optional<double> maxOutputRatio;
    bool outputMustDiffer = false;
    bool allowsEmptyOutput = false;
    bool stripsFormatting = false;
    bool cleansLink = false;
    std::optional<QString> script;
    std::optional<QString> destination;
    bool envelope = false;
    std::optional<QString> searchPrefix;
    std::optional<ImageSource> imageSource;
    std::optional<QString> fileFormat;
    std::optional<QString> systemInstructions;
    std::optional<QString> pinnedEngine;
    bool usesContext = false;

    // Whether the action fits a copy (no event: nothing was copied).
    bool applies(const std::optional<CopyEvent>& event) const;

    // Instructions for a prompt that refines the result of an earlier step named `origin`.
    static QString followUpInstructions(const QString& base, const std::optional<QString>& origin);

    bool operator==(const TextAction&) const = default;
};
