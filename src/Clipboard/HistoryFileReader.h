#pragma once

#include "Clipboard/ClipItem.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

// Reads "history.json" in one pass: the JSON is checked as it is read and each record's texts
// go straight into its clip, with no document tree in between. It accepts exactly what a strict
// JSON parser accepts (RFC 8259, UTF-8 checked, a leading byte-order mark skipped; of repeated
// keys the last counts) and the record form of ClipItem::fromJson.
class HistoryFileReader {
public:
    struct Result {
        QList<ClipItem> items;  // in file order
        // Per item, the record's bytes (a view into the bytes read) when they are exactly what
        // encoding the clip gives (the file was written by us and not touched since), else empty.
        QList<QByteArrayView> records;
    };

    // Nothing (with the reason) when the bytes are not a JSON array or one record fails.
    static std::optional<Result> read(const QByteArray& bytes, QString* error = nullptr);
};
