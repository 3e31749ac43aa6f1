#include "Clipboard/BinaryPropertyList.h"

#include <QList>

#include <limits>

namespace BinaryPropertyList {
namespace {

// Object markers (high nibble) of the format.
constexpr quint8 kInt = 0x10;
constexpr quint8 kData = 0x40;
constexpr quint8 kAscii = 0x50;
constexpr quint8 kUtf16 = 0x60;
constexpr quint8 kDict = 0xD0;

void appendBigEndian(QByteArray& out, quint64 value, int size) {
    for (int i = size - 1; i >= 0; --i) out.append(char((value >> (8 * i)) & 0xFF));
}

int bytesFor(quint64 value) {
    if (value <= 0xFF) return 1;
    if (value <= 0xFFFF) return 2;
    if (value <= 0xFFFFFFFFull) return 4;
    return 8;
}

// A marker with its count: counts of 15 and more follow as an integer object.
void appendMarker(QByteArray& out, quint8 type, quint64 count) {
    if (count < 15) {
        out.append(char(type | quint8(count)));
        return;
    }
    out.append(char(type | 0x0F));
    const int size = bytesFor(count);
    const int log2 = size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3;
    out.append(char(kInt | log2));
    appendBigEndian(out, count, size);
}

void appendString(QByteArray& out, const QString& s) {
    bool ascii = true;
    for (QChar c : s)
        if (c.unicode() > 0x7F) ascii = false;
    if (ascii) {
        appendMarker(out, kAscii, quint64(s.size()));
        out.append(s.toLatin1());
        return;
    }
    appendMarker(out, kUtf16, quint64(s.size()));
    for (QChar c : s) appendBigEndian(out, c.unicode(), 2);
}

class Reader {
public:
    explicit Reader(const QByteArray& bytes) : m_bytes(bytes) {}

    bool has(quint64 offset, quint64 length) const {
        return offset <= quint64(m_bytes.size()) && length <= quint64(m_bytes.size()) - offset;
    }

    std::optional<quint64> uint(quint64 offset, int size) const {
        if (size < 1 || size > 8 || !has(offset, quint64(size))) return std::nullopt;
        quint64 v = 0;
        for (int i = 0; i < size; ++i) v = (v << 8) | quint8(m_bytes[qsizetype(offset) + i]);
        return v;
    }

    // The count of an object at `offset` whose low nibble is `nibble`; moves `offset` past it.
    std::optional<quint64> count(quint64& offset, quint8 nibble) const {
        if (nibble != 0x0F) return nibble;
        const auto marker = uint(offset, 1);
        if (!marker || (*marker & 0xF0) != kInt) return std::nullopt;
        const int size = 1 << (*marker & 0x0F);
        const auto v = uint(offset + 1, size);
        if (!v) return std::nullopt;
        offset += 1 + quint64(size);
        return v;
    }

    const QByteArray& bytes() const { return m_bytes; }

private:
    const QByteArray& m_bytes;
};

}  // namespace

QByteArray encode(const StringDataMap& dictionary) {
    // Objects: 0 the dictionary, then each key, then each value.
    const quint64 n = quint64(dictionary.size());
    const quint64 objectCount = 1 + 2 * n;
    const int refSize = bytesFor(objectCount - 1);

    QByteArray out("bplist00");
    QList<quint64> offsets;
    offsets.reserve(qsizetype(objectCount));

    offsets.append(quint64(out.size()));
    appendMarker(out, kDict, n);
    for (quint64 i = 0; i < n; ++i) appendBigEndian(out, 1 + i, refSize);
    for (quint64 i = 0; i < n; ++i) appendBigEndian(out, 1 + n + i, refSize);
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        offsets.append(quint64(out.size()));
        appendString(out, it.key());
    }
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        offsets.append(quint64(out.size()));
        appendMarker(out, kData, quint64(it.value().size()));
        out.append(it.value());
    }

    const quint64 tableOffset = quint64(out.size());
    const int offsetSize = bytesFor(tableOffset);
    for (quint64 o : offsets) appendBigEndian(out, o, offsetSize);

    out.append(QByteArray(6, '\0'));
    out.append(char(offsetSize));
    out.append(char(refSize));
    appendBigEndian(out, objectCount, 8);
    appendBigEndian(out, 0, 8);
    appendBigEndian(out, tableOffset, 8);
    return out;
}

std::optional<StringDataMap> decode(const QByteArray& bytes) {
    if (bytes.size() < 8 + 32 || !bytes.startsWith("bplist00")) return std::nullopt;
    Reader r(bytes);
    const quint64 trailer = quint64(bytes.size()) - 32;
    const int offsetSize = quint8(bytes[qsizetype(trailer) + 6]);
    const int refSize = quint8(bytes[qsizetype(trailer) + 7]);
    const auto objectCount = r.uint(trailer + 8, 8);
    const auto top = r.uint(trailer + 16, 8);
    const auto tableOffset = r.uint(trailer + 24, 8);
    if (!objectCount || !top || !tableOffset) return std::nullopt;
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8) return std::nullopt;
    if (*top >= *objectCount || *tableOffset < 8 || *tableOffset > trailer) return std::nullopt;
    if (*objectCount > (trailer - *tableOffset) / quint64(offsetSize)) return std::nullopt;

    auto objectOffset = [&](quint64 ref) -> std::optional<quint64> {
        if (ref >= *objectCount) return std::nullopt;
        const auto o = r.uint(*tableOffset + ref * quint64(offsetSize), offsetSize);
        if (!o || *o < 8 || *o >= *tableOffset) return std::nullopt;
        return o;
    };

    auto readString = [&](quint64 ref) -> std::optional<QString> {
        auto offset = objectOffset(ref);
        if (!offset) return std::nullopt;
        const quint8 marker = quint8(bytes[qsizetype(*offset)]);
        quint64 at = *offset + 1;
        const auto length = r.count(at, marker & 0x0F);
        if (!length) return std::nullopt;
        if ((marker & 0xF0) == kAscii) {
            if (!r.has(at, *length)) return std::nullopt;
            return QString::fromLatin1(bytes.constData() + at, qsizetype(*length));
        }
        if ((marker & 0xF0) == kUtf16) {
            if (*length > std::numeric_limits<quint64>::max() / 2 || !r.has(at, *length * 2)) return std::nullopt;
            QString s;
            s.reserve(qsizetype(*length));
            for (quint64 i = 0; i < *length; ++i) s.append(QChar(char16_t(*r.uint(at + 2 * i, 2))));
            return s;
        }
        return std::nullopt;
    };

    auto readData = [&](quint64 ref) -> std::optional<QByteArray> {
        auto offset = objectOffset(ref);
        if (!offset) return std::nullopt;
        const quint8 marker = quint8(bytes[qsizetype(*offset)]);
        if ((marker & 0xF0) != kData) return std::nullopt;
        quint64 at = *offset + 1;
        const auto length = r.count(at, marker & 0x0F);
        if (!length || !r.has(at, *length)) return std::nullopt;
        return bytes.mid(qsizetype(at), qsizetype(*length));
    };

    const auto rootOffset = objectOffset(*top);
    if (!rootOffset) return std::nullopt;
    const quint8 marker = quint8(bytes[qsizetype(*rootOffset)]);
    if ((marker & 0xF0) != kDict) return std::nullopt;
    quint64 at = *rootOffset + 1;
    const auto n = r.count(at, marker & 0x0F);
    if (!n || *n > *objectCount || !r.has(at, *n * 2 * quint64(refSize))) return std::nullopt;

    StringDataMap out;
    for (quint64 i = 0; i < *n; ++i) {
        const auto keyRef = r.uint(at + i * quint64(refSize), refSize);
        const auto valueRef = r.uint(at + (*n + i) * quint64(refSize), refSize);
        if (!keyRef || !valueRef) return std::nullopt;
        auto key = readString(*keyRef);
        auto value = readData(*valueRef);
        if (!key || !value) return std::nullopt;
        out.insert(*key, *value);
    }
    return out;
}

}  // namespace BinaryPropertyList
