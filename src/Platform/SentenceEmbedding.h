#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

// A model that turns a text into one pooled sentence vector. The model is prepared once before
// use; preparing tells apart a model that is not installed from one that cannot be reached.
class SentenceEmbedding {
public:
    struct Preparation {
        enum class Outcome { ready, assetsUnavailable, loadFailed };
        Outcome outcome = Outcome::ready;
        QString reason;  // why it is not ready; holds no secret and no user text
    };

    virtual ~SentenceEmbedding() = default;

    // Identifies the model and method behind the vectors; fixed and known without waiting.
    virtual QString modelID() const = 0;
    virtual QCoro::Task<Preparation> prepare() = 0;
    // The text's vector as the model gives it (not yet normalised); absent when none came.
    virtual QCoro::Task<std::optional<std::vector<double>>> embed(QString text) = 0;
};
