#pragma once

#include "Clipboard/CopyEvent.h"

#include <QList>
#include <QString>

#include <optional>

// The kinds of copied text that can fire an automatic action. The link and phone-number
// tests are also what clip classification relies on.
class CopyTrigger {
public:
    enum Kind { url, email, phoneNumber, number, json, richText };

    constexpr CopyTrigger(Kind kind) : m_kind(kind) {}
    constexpr operator Kind() const { return m_kind; }

    // In the order bindings are tried: url, email, phone, number, json, richtext.
    static const QList<CopyTrigger>& allCases();
    // The stored names: "url", "email", "phone", "number", "json", "richtext".
    QString rawValue() const;
    // Exact, case-sensitive; any other text gives nothing.
    static std::optional<CopyTrigger> fromRawValue(const QString& rawValue);

    // Whether the copy is of this kind. Pure.
    bool matches(const CopyEvent& event) const;

    // The longest texts, after trimming, that each check below can say yes to: anything longer
    // is no link, address or number, and is refused without being looked at further.
    // In UTF-16 units: 2 Mi, the longest address a browser takes; an e-mail address is one
    // token like a link, and is held to the same.
    static constexpr qsizetype kLongestLink = qsizetype(2) << 20;
    static constexpr qsizetype kLongestEmailAddress = kLongestLink;
    static constexpr qsizetype kLongestNumber = 4096;
    static constexpr qsizetype kLongestPhoneNumber = 21;  // "+", one opening character, 18 and a last digit

    // One http or https link with a host and nothing else around it.
    static bool isSingleLink(const QString& text);
    // A phone-number shape with at least one separator and more than six digits.
    static bool isPhoneNumber(const QString& text);
    // One e-mail address.
    static bool isEmailAddress(const QString& text);
    // One number, with "," and spaces allowed as group separators.
    static bool isNumber(const QString& text);
    // A JSON object or array.
    static bool isJSON(const QString& text);

private:
    Kind m_kind;
};
