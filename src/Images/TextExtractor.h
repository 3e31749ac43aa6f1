#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <stdexcept>

// Text recognition on copied images. Recognition itself is not part of this build yet:
// every call fails with a sentence that says so (or that the image could not be read).
namespace TextExtractor {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kUnreadable = "could not read the image";
inline constexpr const char* kUnavailable = "text recognition isn’t available in this version of Quillory yet";

// Whether recognition can run in this build.
inline bool isAvailable() { return false; }

QCoro::Task<QString> extractText(QByteArray png);

}  // namespace TextExtractor
