#pragma once

#include "Clipboard/ClipKind.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <optional>
#include <variant>

// One clip of the history: a copied text (rich flavors in a side file) or a PNG image.
// Records are made only by ClipboardHistoryStore.
struct ClipItem {
    struct PixelSize {
        double width = 0;
        double height = 0;
        bool operator==(const PixelSize&) const = default;
    };

    // What was copied: exactly one of a text and an image.
    struct Content {
        struct Text {
            QString plain;
            std::optional<QString> richFilename;  // inside "clips"
            bool operator==(const Text&) const = default;
        };
        struct Image {
            QString filename;  // inside "clips"
            PixelSize pixelSize;
            bool operator==(const Image&) const = default;
        };

        std::variant<Text, Image> value;

        static Content text(QString plain, std::optional<QString> richFilename = std::nullopt) {
            return Content{Text{std::move(plain), std::move(richFilename)}};
        }
        static Content image(QString filename, PixelSize size) { return Content{Image{std::move(filename), size}}; }

        bool isText() const { return std::holds_alternative<Text>(value); }
        bool isImage() const { return std::holds_alternative<Image>(value); }
        const Text* asText() const { return std::get_if<Text>(&value); }
        const Image* asImage() const { return std::get_if<Image>(&value); }
        bool operator==(const Content&) const = default;
    };

    QUuid id;
    Content content;
    std::optional<QString> sourceApp;
    std::optional<QString> sourceBundleID;
    QDateTime firstCopied;
    QDateTime lastCopied;
    bool pinned = false;
    std::optional<QString> label;
    std::optional<QString> shortcut;
    QString contentHash;  // SHA-256, 64 lower-case hex digits
    std::optional<ClipKind> kind;
    std::optional<QString> ocrText;

    bool operator==(const ClipItem&) const = default;

    // The text a search looks in: a text clip's text, an image's recognised text unless it is
    // empty; null when there is none.
    const QString* searchedText() const {
        if (const auto* t = content.asText()) return &t->plain;
        if (ocrText && !ocrText->isEmpty()) return &*ocrText;
        return nullptr;
    }
    // The clip's text as one web link, when it is exactly that.
    std::optional<QUrl> linkURL() const;
    // The action label of a result the program produced itself.
    std::optional<QString> generatedByLabel() const;
    // The program's display name.
    static std::optional<QString> ownAppName();
    // The program's own bundle identifier (its desktop-file id).
    static QString ownBundleID();
    // The history's order: pinned clips first, then the most recently copied.
    static bool comesBefore(const ClipItem& a, const ClipItem& b) {
        if (a.pinned != b.pinned) return a.pinned;
        return a.lastCopied.toMSecsSinceEpoch() > b.lastCopied.toMSecsSinceEpoch();
    }

    // One record as a JSON object, keys in their fixed order, absent optionals left out.
    nlohmann::ordered_json toJson() const;
    // A record from JSON; nullopt (with the reason) when it does not fit the record form.
    static std::optional<ClipItem> fromJson(const nlohmann::json& object, QString* error = nullptr);

    // One record as it stands in the history file (compact JSON).
    QByteArray encodeRecord() const;
    // The history file: a compact JSON array of records.
    static QByteArray encodeList(const QList<ClipItem>& items);
    // nullopt (with the reason) when the bytes are not such an array or one record fails.
    static std::optional<QList<ClipItem>> decodeList(const QByteArray& bytes, QString* error = nullptr);
};
