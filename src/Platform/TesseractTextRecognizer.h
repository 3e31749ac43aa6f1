#pragma once

#include "Platform/TextRecognizer.h"

// The text recognizer over libtesseract: "eng" and whatever other languages are installed. Each
// worker thread keeps one engine of its own, shared by every recognizer, so one is cheap to make.
class TesseractTextRecognizer final : public TextRecognizer {
public:
    std::optional<RecognizedDocument> recognizeDocument(const QImage& image) override;
    QStringList recognizeLines(const QImage& image) override;
};
