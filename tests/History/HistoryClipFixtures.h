#pragma once

#include "Clipboard/ClipItem.h"

#include <QString>
#include <QUuid>

// Loose clips, outside any store, for the history tests that need only their content.
inline ClipItem textClip(const QString& text) {
    ClipItem c;
    c.id = QUuid::createUuid();
    c.content = ClipItem::Content::text(text);
    return c;
}

inline ClipItem imageClip(double w, double h) {
    ClipItem c;
    c.id = QUuid::createUuid();
    c.content = ClipItem::Content::image(QStringLiteral("x.png"), {w, h});
    return c;
}
