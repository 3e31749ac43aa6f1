#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// A link card: what a page says about itself, and its icon file in the preview cache.
struct LinkPreview {
    QString urlString;
    std::optional<QString> title;
    std::optional<QString> siteName;
    std::optional<QString> description;
    std::optional<QString> faviconFilename;  // a bare file name in the cache folder
    QDateTime fetchedAt;

    bool operator==(const LinkPreview&) const = default;

    // A compact JSON object, absent fields left out, the date as seconds since 2001.
    QByteArray toJson() const;
    // nullopt when the bytes are not such an object. An icon name that is not a bare file
    // name is dropped, so a tampered file can never point outside the cache folder.
    static std::optional<LinkPreview> fromJson(const QByteArray& bytes);
    // A name without a folder part, not "." or "..", no NUL.
    static bool isBareFilename(const QString& name);
};
