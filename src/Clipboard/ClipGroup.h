#pragma once

#include "Clipboard/ClipItem.h"

#include <QList>
#include <QString>

// One titled group of history clips in the grouped list.
struct ClipGroup {
    // "image", "url:" + host, "email:" + mail domain, or "kw:" + lower-case word.
    QString key;
    QString title;
    QList<ClipItem> items;  // at least two, in list order

    bool operator==(const ClipGroup&) const = default;
};
