#pragma once

#include <QString>

#include <optional>

// The portable form of one custom action (no identity, no smart-action flag).
struct SharedAction {
    QString format = QStringLiteral("quillory-action");
    qint64 version = 1;
    QString name;
    QString prompt;
    std::optional<QString> script;
    std::optional<QString> destination;
    std::optional<QString> imageSource;
    std::optional<QString> fileFormat;
    std::optional<QString> engine;
    std::optional<bool> usesContext;
    std::optional<double> minOutputRatio;
    std::optional<QString> forkedFrom;

    bool operator==(const SharedAction&) const = default;
};
