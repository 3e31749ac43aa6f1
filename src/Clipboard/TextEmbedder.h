#pragma once

#include "Clipboard/ClipVectorMath.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// What the meaning search needs of a sentence embedder: one unit-length vector per text.
class TextEmbedder {
public:
    virtual ~TextEmbedder() = default;
    // Stored with every saved vector, so vectors of another model are never mixed in.
    virtual QString modelID() const = 0;
    // Absent when no vector can be made; never throws.
    virtual QCoro::Task<std::optional<ClipVector>> embed(QString text) = 0;
};
