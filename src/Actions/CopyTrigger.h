#pragma once

#include "Clipboard/CopyEvent.h"

#include <QString>

#include <optional>

// The kinds of copied text that can fire an automatic action. The link and phone-number
// tests are also what clip classification relies on.
class CopyTrigger {
public:
    enum Kind { url, email, phoneNumber, number, json, richText };

    constexpr CopyTrigger(Kind kind) : m_kind(kind) {}
    constexpr operator Kind() const { return m_kind; }

    // Whether the copy is of this kind. Pure.
    // Only the link and phone-number tests exist so far; the other kinds never match yet.
    bool matches(const CopyEvent& event) const;

    // One http or https link with a host and nothing else around it.
    static bool isSingleLink(const QString& text);
    // A phone-number shape with at least one separator and more than six digits.
    static bool isPhoneNumber(const QString& text);

private:
    Kind m_kind;
};
