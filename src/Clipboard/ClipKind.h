#pragma once

#include <QList>
#include <QString>

#include <optional>

// The kind of a clip; keys the per-kind retention rules. Stored as its raw string.
class ClipKind {
public:
    enum Value { url, email, phone, number, json, identifier, code, richText, plainText, image };

    constexpr ClipKind(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    QString rawValue() const;
    // Exact, case-sensitive match of a raw value.
    static std::optional<ClipKind> fromRawValue(const QString& raw);
    static QList<ClipKind> allCases();
    QString settingsLabel() const;

    // One of the nine text kinds (never `image`). Pure.
    static ClipKind classify(const QString& plain, bool hasRichText);

    // The sub-tests of classify, on trimmed text.
    static bool isIdentifier(const QString& trimmed);
    static bool looksLikeCode(const QString& trimmed);
    static bool isCodeishLine(const QString& stripped, const QString& raw);

private:
    Value m_value;
};
