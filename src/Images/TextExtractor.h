#pragma once

#include "Platform/TextRecognizer.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

class ImageWorker;

// Text recognition on copied images: the image read as a document first, so paragraphs keep
// their order and tables come out as tab-separated rows; plain line recognition when that
// finds nothing. Failures throw ProviderError.
namespace TextExtractor {

inline constexpr const char* kUnreadable = "could not read the image";

// Whether recognition can run in this build.
inline bool isAvailable() { return true; }

// On the image worker.
QCoro::Task<QString> extractText(QByteArray png, TextRecognizer& recognizer, ImageWorker& worker);
// The same, blocking, on the calling thread (never the main thread).
QString extractTextNow(const QByteArray& png, TextRecognizer& recognizer);

// A recognised document as text: without tables its transcript; otherwise its paragraphs
// outside the tables and its tables' rows, ordered by their top edge.
QString documentText(const RecognizedDocument& document);
// One table as tab-separated rows.
QString tsv(const RecognizedTable& table);

}  // namespace TextExtractor
