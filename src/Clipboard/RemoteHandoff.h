#pragma once

#include <QString>

#include <optional>

// The state of one hand-off item from a nearby device: it may become readable only after a
// few probes, is delivered once, and the same text under the same change count is a duplicate.
struct RemoteHandoff {
    struct Probe {
        bool markerPresent = false;
        qint64 changeCount = 0;          // read before the text
        std::optional<QString> text;
        qint64 changeCountAfterRead = 0;
        bool operator==(const Probe&) const = default;
    };

    struct Decision {
        enum class Kind { ignore, deliver, duplicate, waiting, gaveUp };
        Kind kind = Kind::ignore;
        int attempts = 0;  // the attempt number (waiting) or the attempts made (gaveUp)
        bool operator==(const Decision&) const = default;

        static Decision ignore() { return {Kind::ignore, 0}; }
        static Decision deliver() { return {Kind::deliver, 0}; }
        static Decision duplicate() { return {Kind::duplicate, 0}; }
        static Decision waiting(int attempt) { return {Kind::waiting, attempt}; }
        static Decision gaveUp(int attempts) { return {Kind::gaveUp, attempts}; }
    };

    static constexpr int kMaxAttempts = 5;

    std::optional<QString> lastText;
    std::optional<qint64> lastChangeCount;
    int readAttempts = 0;
    std::optional<qint64> pendingChangeCount;

    // Moves the state on for one probe.
    Decision decide(const Probe& probe);
    bool operator==(const RemoteHandoff&) const = default;
};
