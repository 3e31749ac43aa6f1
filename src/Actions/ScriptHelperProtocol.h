#pragma once

// What Quillory and its script helper say to each other over the helper's standard input and
// output: one framed request, one framed answer, and so on until Quillory closes the input.
// Texts travel as raw UTF-16, so a result comes back exactly as the script made it.
// Header only: the helper links nothing of Quillory but QtCore and QtQml.
#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <cstring>
#include <optional>

namespace ScriptHelperProtocol {

inline constexpr char kProgramName[] = "quillory-script-helper";

enum class Mode : quint8 { run = 1, probe = 2 };

// How a request ended. A probe answers `success` when the source defines transform, or
// `noFunction` when it does not; `exception` when the source threw.
enum class Status : quint8 { success = 1, exception = 2, noContext = 3, noFunction = 4 };

// Every request and answer is preceded by its length in bytes (4 bytes, little-endian).
inline constexpr qsizetype kFrameHeaderBytes = 4;

inline QByteArray frame(const QByteArray& payload) {
    const quint32 length = qToLittleEndian(quint32(payload.size()));
    QByteArray out(reinterpret_cast<const char*>(&length), kFrameHeaderBytes);
    out.append(payload);
    return out;
}

// The length a frame header announces; nothing while fewer bytes than a header are there.
inline std::optional<qsizetype> frameLength(const QByteArray& bytes) {
    if (bytes.size() < kFrameHeaderBytes) return std::nullopt;
    quint32 length;
    std::memcpy(&length, bytes.constData(), kFrameHeaderBytes);
    return qsizetype(qFromLittleEndian(length));
}

// The helper's exit code when memory ran out under its address-space limit.
inline constexpr int kExitOutOfMemory = 3;
// The helper's exit code when the request could not be read.
inline constexpr int kExitBadRequest = 4;

inline constexpr char kAnswerMagic[4] = {'Q', 'S', 'H', '1'};

inline void appendUtf16(QByteArray& out, const QString& text) {
    out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * qsizetype(sizeof(char16_t)));
}

inline QString utf16At(const QByteArray& bytes, qsizetype offset, qsizetype units) {
    QString text(units, Qt::Uninitialized);
    std::memcpy(text.data(), bytes.constData() + offset, size_t(units) * sizeof(char16_t));
    return text;
}

// Mode byte, the source's length in UTF-16 units (4 bytes, little-endian), the source, then the input.
inline QByteArray encodeRequest(Mode mode, const QString& source, const QString& input) {
    QByteArray out;
    out.reserve(5 + (source.size() + input.size()) * 2);
    out.append(char(mode));
    const quint32 units = qToLittleEndian(quint32(source.size()));
    out.append(reinterpret_cast<const char*>(&units), 4);
    appendUtf16(out, source);
    appendUtf16(out, input);
    return out;
}

struct Request {
    Mode mode;
    QString source;
    QString input;
};

inline std::optional<Request> decodeRequest(const QByteArray& bytes) {
    if (bytes.size() < 5) return std::nullopt;
    const quint8 mode = quint8(bytes[0]);
    if (mode != quint8(Mode::run) && mode != quint8(Mode::probe)) return std::nullopt;
    quint32 units;
    std::memcpy(&units, bytes.constData() + 1, 4);
    units = qFromLittleEndian(units);
    const qsizetype rest = bytes.size() - 5;
    if (rest % 2 != 0 || qsizetype(units) * 2 > rest) return std::nullopt;
    return Request{Mode(mode), utf16At(bytes, 5, units), utf16At(bytes, 5 + units * 2, rest / 2 - units)};
}

// The magic, the status byte, whether the helper ends after this answer, then the text (the
// output, or the exception's text).
inline QByteArray encodeAnswer(Status status, const QString& text, bool last) {
    QByteArray out(kAnswerMagic, 4);
    out.append(char(status));
    out.append(char(last ? 1 : 0));
    appendUtf16(out, text);
    return out;
}

struct Answer {
    Status status;
    QString text;
    bool last = false;
};

inline std::optional<Answer> decodeAnswer(const QByteArray& bytes) {
    if (bytes.size() < 6 || std::memcmp(bytes.constData(), kAnswerMagic, 4) != 0) return std::nullopt;
    const quint8 status = quint8(bytes[4]);
    if (status < quint8(Status::success) || status > quint8(Status::noFunction)) return std::nullopt;
    const quint8 last = quint8(bytes[5]);
    if (last > 1 || (bytes.size() - 6) % 2 != 0) return std::nullopt;
    return Answer{Status(status), utf16At(bytes, 6, (bytes.size() - 6) / 2), last == 1};
}

}  // namespace ScriptHelperProtocol
