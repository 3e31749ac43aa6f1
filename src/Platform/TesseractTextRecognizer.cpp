// The text recognizer over libtesseract: "eng" and whatever other languages are installed,
// one engine per worker thread, reused. The library is opened at the first recognition (see
// SharedLibrary): it and the tree it brings are most of what the program would otherwise map at
// start for a feature only image clips use.
#include "Platform/TesseractTextRecognizer.h"

#include "Platform/RecognitionImage.h"
#include "Platform/SharedLibrary.h"

#include <tesseract/capi.h>

#include <malloc.h>
#include <omp.h>

#include <memory>
#include <mutex>
#include <string>

namespace {

const char* kCannotStart =
    "Tesseract could not start: its English language data is missing (install the package tesseract-ocr-eng)";

}  // namespace

// The C interface of the library, as its header declares it.
struct TesseractTextRecognizer::Library {
    decltype(&TessBaseAPICreate) create = nullptr;
    decltype(&TessBaseAPIDelete) destroy = nullptr;
    decltype(&TessBaseAPIInit3) init = nullptr;
    decltype(&TessBaseAPIGetAvailableLanguagesAsVector) availableLanguages = nullptr;
    decltype(&TessDeleteTextArray) deleteTextArray = nullptr;
    decltype(&TessDeleteText) deleteText = nullptr;
    decltype(&TessBaseAPISetPageSegMode) setPageSegMode = nullptr;
    decltype(&TessBaseAPISetImage) setImage = nullptr;
    decltype(&TessBaseAPISetSourceResolution) setSourceResolution = nullptr;
    decltype(&TessBaseAPIRecognize) recognize = nullptr;
    decltype(&TessBaseAPIClear) clear = nullptr;
    decltype(&TessBaseAPIGetIterator) iterator = nullptr;
    decltype(&TessResultIteratorDelete) deleteIterator = nullptr;
    decltype(&TessResultIteratorGetUTF8Text) text = nullptr;
    decltype(&TessResultIteratorGetPageIteratorConst) pageIterator = nullptr;
    decltype(&TessPageIteratorBoundingBox) boundingBox = nullptr;
    decltype(&TessResultIteratorNext) next = nullptr;
    decltype(&omp_set_dynamic) ompSetDynamic = nullptr;
    decltype(&omp_set_num_threads) ompSetNumThreads = nullptr;
    // Why the functions could not be had; empty when every one was found.
    QString problem;

    Library() {
        SharedLibrary tess(QStringLiteral("tesseract"), 5), gomp(QStringLiteral("gomp"), 1);
        const bool found = tess.bind(create, "TessBaseAPICreate") && tess.bind(destroy, "TessBaseAPIDelete") &&
                           tess.bind(init, "TessBaseAPIInit3") &&
                           tess.bind(availableLanguages, "TessBaseAPIGetAvailableLanguagesAsVector") &&
                           tess.bind(deleteTextArray, "TessDeleteTextArray") && tess.bind(deleteText, "TessDeleteText") &&
                           tess.bind(setPageSegMode, "TessBaseAPISetPageSegMode") &&
                           tess.bind(setImage, "TessBaseAPISetImage") &&
                           tess.bind(setSourceResolution, "TessBaseAPISetSourceResolution") &&
                           tess.bind(recognize, "TessBaseAPIRecognize") && tess.bind(clear, "TessBaseAPIClear") &&
                           tess.bind(iterator, "TessBaseAPIGetIterator") &&
                           tess.bind(deleteIterator, "TessResultIteratorDelete") &&
                           tess.bind(text, "TessResultIteratorGetUTF8Text") &&
                           tess.bind(pageIterator, "TessResultIteratorGetPageIteratorConst") &&
                           tess.bind(boundingBox, "TessPageIteratorBoundingBox") &&
                           tess.bind(next, "TessResultIteratorNext");
        // Tesseract's own OpenMP runtime, loaded with it.
        if (!found) problem = tess.problem();
        else if (!gomp.bind(ompSetDynamic, "omp_set_dynamic") || !gomp.bind(ompSetNumThreads, "omp_set_num_threads"))
            problem = gomp.problem();
    }
};

namespace {

// One engine per worker thread. The library is never closed, so the functions it was made with
// are still there when the thread ends.
struct Engine {
    TessBaseAPI* api = nullptr;
    decltype(&TessBaseAPIDelete) destroy = nullptr;
    bool failed = false;
    ~Engine() {
        if (!api) return;
        destroy(api);
        // The engine's many small blocks leave the thread's arena mostly free: give it back.
        ::malloc_trim(0);
    }
};

// The languages to load: English first, then every other installed one but the script and
// orientation data.
std::string languages(const TesseractTextRecognizer::Library& t, TessBaseAPI* probe) {
    std::string out = "eng";
    char** available = t.availableLanguages(probe);
    for (char** lang = available; lang && *lang; ++lang) {
        const std::string name = *lang;
        if (name != "eng" && name != "osd" && name != "equ") out += "+" + name;
    }
    if (available) t.deleteTextArray(available);
    return out;
}

TessBaseAPI* engine(const TesseractTextRecognizer::Library& t) {
    thread_local Engine e;
    if (!e.api && !e.failed) {
        // Each worker runs its own engine; Tesseract's own OpenMP threads on top of that only
        // spin against each other (forty times slower on a busy machine).
        t.ompSetDynamic(1);
        t.ompSetNumThreads(1);
        TessBaseAPI* made = t.create();
        bool failed = t.init(made, nullptr, "eng") != 0;
        if (!failed) {
            const std::string all = languages(t, made);
            if (all != "eng" && t.init(made, nullptr, all.c_str()) != 0 && t.init(made, nullptr, "eng") != 0) failed = true;
        }
        if (failed) {
            t.destroy(made);
            e.failed = true;
        } else {
            e.api = made;
            e.destroy = t.destroy;
        }
    }
    if (!e.api) throw TextRecognitionError(kCannotStart);
    return e.api;
}

QString take(const TesseractTextRecognizer::Library& t, char* text) {
    const QString out = QString::fromUtf8(text ? text : "");
    if (text) t.deleteText(text);
    return out;
}

void setImage(const TesseractTextRecognizer::Library& t, TessBaseAPI* api, const QImage& image, TessPageSegMode mode) {
    const QImage gray = RecognitionImage::gray(image);
    t.setPageSegMode(api, mode);
    t.setImage(api, gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
    t.setSourceResolution(api, 96);
    if (t.recognize(api, nullptr) != 0) {
        t.clear(api);
        throw TextRecognitionError("Tesseract could not read the image");
    }
}

// Deletes the result iterator when the walk is over.
struct Iterator {
    const TesseractTextRecognizer::Library& t;
    TessResultIterator* it;
    ~Iterator() {
        if (it) t.deleteIterator(it);
    }
};

}  // namespace

TesseractTextRecognizer::TesseractTextRecognizer() = default;
TesseractTextRecognizer::~TesseractTextRecognizer() = default;

const TesseractTextRecognizer::Library& TesseractTextRecognizer::library() {
    std::call_once(m_opened, [this] { m_library = std::make_unique<Library>(); });
    if (!m_library->problem.isEmpty())
        throw TextRecognitionError(
            QStringLiteral("Tesseract could not start: %1 (install the package libtesseract5)").arg(m_library->problem).toStdString());
    return *m_library;
}

std::optional<RecognizedDocument> TesseractTextRecognizer::recognizeDocument(const QImage& image) {
    const Library& t = library();
    TessBaseAPI* api = engine(t);
    setImage(t, api, image, tesseract::PSM_AUTO);
    QList<TableBuilder::Word> words;
    if (Iterator walk{t, t.iterator(api)}; walk.it) {
        do {
            const QString text = take(t, t.text(walk.it, tesseract::RIL_WORD)).trimmed();
            if (text.isEmpty()) continue;
            TableBuilder::Word w;
            w.text = text;
            if (!t.boundingBox(t.pageIterator(walk.it), tesseract::RIL_WORD, &w.left, &w.top, &w.right, &w.bottom)) continue;
            words.append(w);
        } while (t.next(walk.it, tesseract::RIL_WORD));
    }
    t.clear(api);
    if (words.isEmpty()) return std::nullopt;
    return TableBuilder::build(words, image.width(), image.height());
}

QStringList TesseractTextRecognizer::recognizeLines(const QImage& image) {
    const Library& t = library();
    TessBaseAPI* api = engine(t);
    setImage(t, api, image, tesseract::PSM_SPARSE_TEXT);
    QStringList lines;
    if (Iterator walk{t, t.iterator(api)}; walk.it) {
        do {
            const QString line = take(t, t.text(walk.it, tesseract::RIL_TEXTLINE)).trimmed();
            if (!line.isEmpty()) lines.append(line);
        } while (t.next(walk.it, tesseract::RIL_TEXTLINE));
    }
    t.clear(api);
    return lines;
}
