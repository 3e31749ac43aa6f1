#pragma once

#include "Actions/SharedAction.h"

#include <QString>

#include <optional>

// The one reader of ".quilloryaction" files, for every caller (files the desktop opens with
// Quillory, the settings' import). Only a regular file is read, opened without blocking (a
// FIFO or device under that name cannot hang the program), and only when it holds fewer than
// kMaxBytes bytes; its content is either the share's JSON or its "QUILLORY-ACTION-…" text.
class ActionFileReader {
public:
    static constexpr qint64 kMaxBytes = 65536;

    // The action in the file, or nothing when it cannot be read or is not a valid share.
    static std::optional<SharedAction> read(const QString& path);
};
