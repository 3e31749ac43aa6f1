// The text recognizer over libtesseract: "eng" and whatever other languages are installed,
// one engine per worker thread, reused.
#include "Platform/TesseractTextRecognizer.h"

#include "Platform/RecognitionImage.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <omp.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const char* kCannotStart =
    "Tesseract could not start: its English language data is missing (install the package tesseract-ocr-eng)";

// The languages to load: English first, then every other installed one but the script and
// orientation data.
std::string languages(tesseract::TessBaseAPI& probe) {
    std::vector<std::string> available;
    probe.GetAvailableLanguagesAsVector(&available);
    std::string out = "eng";
    for (const std::string& lang : available)
        if (lang != "eng" && lang != "osd" && lang != "equ") out += "+" + lang;
    return out;
}

tesseract::TessBaseAPI& engine() {
    thread_local std::unique_ptr<tesseract::TessBaseAPI> api;
    thread_local bool failed = false;
    if (!api && !failed) {
        // Each worker runs its own engine; Tesseract's own OpenMP threads on top of that only
        // spin against each other (forty times slower on a busy machine).
        omp_set_dynamic(1);
        omp_set_num_threads(1);
        auto made = std::make_unique<tesseract::TessBaseAPI>();
        if (made->Init(nullptr, "eng") != 0) {
            failed = true;
        } else {
            const std::string all = languages(*made);
            if (all != "eng" && made->Init(nullptr, all.c_str()) != 0 && made->Init(nullptr, "eng") != 0) failed = true;
            if (!failed) api = std::move(made);
        }
    }
    if (!api) throw TextRecognitionError(kCannotStart);
    return *api;
}

QString take(char* text) {
    const QString out = QString::fromUtf8(text ? text : "");
    delete[] text;
    return out;
}

void setImage(tesseract::TessBaseAPI& api, const QImage& image, tesseract::PageSegMode mode) {
    const QImage gray = RecognitionImage::gray(image);
    api.SetPageSegMode(mode);
    api.SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
    api.SetSourceResolution(96);
    if (api.Recognize(nullptr) != 0) {
        api.Clear();
        throw TextRecognitionError("Tesseract could not read the image");
    }
}

}  // namespace

std::optional<RecognizedDocument> TesseractTextRecognizer::recognizeDocument(const QImage& image) {
    tesseract::TessBaseAPI& api = engine();
    setImage(api, image, tesseract::PSM_AUTO);
    QList<TableBuilder::Word> words;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
        do {
            const QString text = take(it->GetUTF8Text(tesseract::RIL_WORD)).trimmed();
            if (text.isEmpty()) continue;
            TableBuilder::Word w;
            w.text = text;
            if (!it->BoundingBox(tesseract::RIL_WORD, &w.left, &w.top, &w.right, &w.bottom)) continue;
            words.append(w);
        } while (it->Next(tesseract::RIL_WORD));
    }
    api.Clear();
    if (words.isEmpty()) return std::nullopt;
    return TableBuilder::build(words, image.width(), image.height());
}

QStringList TesseractTextRecognizer::recognizeLines(const QImage& image) {
    tesseract::TessBaseAPI& api = engine();
    setImage(api, image, tesseract::PSM_SPARSE_TEXT);
    QStringList lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
        do {
            const QString line = take(it->GetUTF8Text(tesseract::RIL_TEXTLINE)).trimmed();
            if (!line.isEmpty()) lines.append(line);
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    api.Clear();
    return lines;
}

