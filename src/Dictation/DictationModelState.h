#pragma once

#include <QString>

#include <optional>

// What the status menu shows about the dictation locale's speech model.
struct DictationModelState {
    enum class Kind { downloading, failed, unknown, unsupported, notInstalled, downloadingExternally, installed };

    Kind kind = Kind::unknown;
    int percent = 0;                // downloading: 0…100
    std::optional<QString> detail;  // downloading: extra progress text, never empty when present
    QString message;                // failed: the reason

    static DictationModelState downloading(int percent, std::optional<QString> detail) {
        return {Kind::downloading, percent, std::move(detail), {}};
    }
    static DictationModelState failed(const QString& message) { return {Kind::failed, 0, std::nullopt, message}; }
    static DictationModelState of(Kind kind) { return {kind, 0, std::nullopt, {}}; }

    bool is(Kind k) const { return kind == k; }
    bool operator==(const DictationModelState&) const = default;
};

namespace DictationModelRules {
// The downloading state for a completed fraction: whole percent, truncated, within 0…100; an
// empty detail is none.
DictationModelState downloading(double fraction, const std::optional<QString>& detail);
}  // namespace DictationModelRules
