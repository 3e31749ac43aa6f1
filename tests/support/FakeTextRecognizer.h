#pragma once

#include "Platform/TextRecognizer.h"


#include <atomic>

// Text recognition a test scripts: every image reads as `lines` (a document of one paragraph per
// line, none when there are no lines), or the engine fails with `failure`. Called on workers, as
// the real one is; set the script before the first recognition.
class FakeTextRecognizer final : public TextRecognizer {
public:
    QStringList lines;
    std::optional<QString> failure;
    std::atomic<int> recognitions{0};

    std::optional<RecognizedDocument> recognizeDocument(const QImage& image) override {
        const QStringList found = recognizeLines(image);
        if (found.isEmpty()) return std::nullopt;
        RecognizedDocument document;
        document.transcript = found.join(u'\n');
        for (const QString& line : found) document.paragraphs.append({line, RecognizedRect{0, 0, 1, 1}, std::nullopt});
        return document;
    }
    QStringList recognizeLines(const QImage&) override {
        ++recognitions;
        if (failure) throw TextRecognitionError(failure->toStdString());
        return lines;
    }
};
