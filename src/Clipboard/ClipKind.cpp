#include "Clipboard/ClipKind.h"

#include "Clipboard/CopyTrigger.h"
#include "Base/TextUtil.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace {
struct KindInfo {
    ClipKind::Value value;
    const char* raw;
    const char* label;
};
constexpr KindInfo kKinds[] = {
    {ClipKind::url, "url", "Links"},
    {ClipKind::email, "email", "Email addresses"},
    {ClipKind::phone, "phone", "Phone numbers"},
    {ClipKind::number, "number", "Numbers"},
    {ClipKind::json, "json", "JSON"},
    {ClipKind::identifier, "identifier", "IDs & hashes"},
    {ClipKind::code, "code", "Code"},
    {ClipKind::richText, "richText", "Formatted text"},
    {ClipKind::plainText, "plainText", "Other text"},
    {ClipKind::image, "image", "Images"},
};

bool hasWhitespace(const QString& text) {
    for (char32_t c : text.toStdU32String())
        if (TextUtil::isWhitespaceOrNewline(c)) return true;
    return false;
}

bool isLineBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r'); }

// Empty once stripped, found without copying the line.
bool isBlankLine(QStringView line) {
    for (const QChar c : line)
        if (!isLineBlank(c)) return false;
    return true;
}

// Spaces and tabs only; a carriage return left by CRLF line ends goes too.
QString stripLine(const QString& line) {
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isLineBlank(line[start])) ++start;
    while (end > start && isLineBlank(line[end - 1])) --end;
    return line.mid(start, end - start);
}
}  // namespace

QString ClipKind::rawValue() const { return QString::fromLatin1(kKinds[m_value].raw); }

std::optional<ClipKind> ClipKind::fromRawValue(const QString& raw) {
    for (const auto& k : kKinds)
        if (raw == QLatin1String(k.raw)) return ClipKind(k.value);
    return std::nullopt;
}

QList<ClipKind> ClipKind::allCases() {
    QList<ClipKind> out;
    for (const auto& k : kKinds) out.append(ClipKind(k.value));
    return out;
}

QString ClipKind::settingsLabel() const { return QString::fromUtf8(kKinds[m_value].label); }

bool ClipKind::isIdentifier(const QString& t) {
    // Counted only as far as the limit: a copy can be megabytes long.
    if (t.isEmpty() || TextUtil::prefixCharacters(t, 256).size() < t.size() || hasWhitespace(t)) return false;
    if (TextUtil::fullMatch(QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"), t))
        return true;
    if (TextUtil::fullMatch(QStringLiteral("^[0-9A-Fa-f]{16,}$"), t)) return true;
    if (t.size() < 12) return false;
    if (!TextUtil::fullMatch(QStringLiteral("^[A-Za-z0-9_\\-.]+$"), t)) return false;
    bool digit = false;
    bool letter = false;
    for (QChar c : t) {
        if (c.isDigit()) digit = true;
        if (c.isLetter()) letter = true;
    }
    return digit && letter;
}

bool ClipKind::isCodeishLine(const QString& s, const QString& r) {
    if (s.endsWith(QLatin1Char('{')) || s.endsWith(QLatin1Char('}')) || s.endsWith(QLatin1Char(';'))) return true;
    if (s.startsWith(QLatin1String("//")) || s.startsWith(QLatin1String("/*")) || s.startsWith(QLatin1String("*/")))
        return true;
    if (r.startsWith(QLatin1Char('\t')) || r.startsWith(QLatin1String("    "))) return true;
    static const QString patterns[] = {
        QStringLiteral("^(#include|#define|import |from .+ import |package |using |namespace )"),
        QStringLiteral("^(def|func|fn|class|struct|enum|interface|impl|public|private|protected|static|const|let|var|"
                       "void|return|if|elif|else|for|while|switch|case|try|catch|except)\\b.*[={}():]"),
        QStringLiteral("^[A-Za-z_][\\w.\\[\\]]*\\s*[-+*/]?=\\s*\\S"),
        QStringLiteral("^</?[A-Za-z][^>]*>"),
    };
    for (const auto& p : patterns)
        if (TextUtil::contains(p, s)) return true;
    return false;
}

bool ClipKind::looksLikeCode(const QString& t) {
    if (t.startsWith(QLatin1String("```")) || t.startsWith(QLatin1String("#!"))) return true;
    // The non-empty ones among the first 400 lines. Only how many of them look like code
    // counts, so they are judged shortest first, and judging stops once the share is settled
    // either way: a megabyte line is looked at only when the others leave the answer open.
    struct Line {
        qsizetype start;
        qsizetype length;
    };
    std::vector<Line> lines;
    qsizetype start = 0;
    for (int line = 0; line < 400 && start <= t.size(); ++line) {
        qsizetype end = t.indexOf(QLatin1Char('\n'), start);
        if (end < 0) end = t.size();
        if (!isBlankLine(QStringView(t).sliced(start, end - start))) lines.push_back({start, end - start});
        start = end + 1;
    }
    const auto nonEmpty = double(lines.size());
    if (lines.size() < 2) return false;
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.length < b.length; });
    int codeLike = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (double(codeLike) / nonEmpty >= 0.35) return true;
        if (double(codeLike + qsizetype(lines.size() - i)) / nonEmpty < 0.35) return false;
        const QString raw = t.mid(lines[i].start, lines[i].length);
        if (isCodeishLine(stripLine(raw), raw)) ++codeLike;
    }
    return double(codeLike) / nonEmpty >= 0.35;
}

ClipKind ClipKind::classify(const QString& plain, bool hasRichText) {
    // Trimmed once: every check trims first, and a trimmed text is its own trim (so a huge
    // copy ending in a line break is not copied again for each of them).
    const QString t = TextUtil::trimmedWhitespaceAndNewlines(plain);
    CopyEvent event;
    event.text = t;
    event.hasRichText = hasRichText;
    if (CopyTrigger(CopyTrigger::url).matches(event)) return url;
    if (CopyTrigger::isEmailAddress(t)) return email;
    if (CopyTrigger(CopyTrigger::phoneNumber).matches(event)) return phone;
    if (CopyTrigger::isNumber(t)) return number;
    if (t.startsWith(QLatin1Char('{')) || t.startsWith(QLatin1Char('['))) {
        // Validated without building the document: it starts with "{" or "[", so valid means either.
        const QByteArray bytes = t.toUtf8();
        if (nlohmann::json::accept(bytes.constBegin(), bytes.constEnd())) return json;
    }
    if (isIdentifier(t)) return identifier;
    if (looksLikeCode(t)) return code;
    if (hasRichText) return richText;
    return plainText;
}
