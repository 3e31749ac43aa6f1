#pragma once

#include <QString>

#include <optional>

struct CustomAction;

// The portable form of one custom action: what it does, not who it is (no id, no smart-action
// flag). JSON keys are the field names.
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

    // Everything the custom action carries but its id and its smart-action flag.
    static SharedAction from(const CustomAction& action);

    bool operator==(const SharedAction&) const = default;
};
