#pragma once

#include "Platform/TextRecognizer.h"

#include <memory>
#include <mutex>

// The text recognizer over libtesseract: "eng" and whatever other languages are installed. Each
// worker thread keeps one engine of its own, shared by every recognizer, so one is cheap to make.
// The library is opened at the first recognition, not at start.
class TesseractTextRecognizer final : public TextRecognizer {
public:
    TesseractTextRecognizer();
    ~TesseractTextRecognizer() override;

    std::optional<RecognizedDocument> recognizeDocument(const QImage& image) override;
    QStringList recognizeLines(const QImage& image) override;

    // The library's functions, found when first needed.
    struct Library;

private:
    const Library& library();

    std::once_flag m_opened;
    std::unique_ptr<Library> m_library;
};
