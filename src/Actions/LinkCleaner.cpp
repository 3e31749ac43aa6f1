#include "Actions/LinkCleaner.h"

#include "Base/TextUtil.h"
#include "Clipboard/CopyTrigger.h"

#include <QSet>
#include <QStringDecoder>
#include <QStringList>
#include <QUrl>

#include <utility>
#include <vector>

namespace LinkCleaner {

namespace {

const QSet<QString>& trackedNames() {
    static const QSet<QString> names{
        QStringLiteral("fbclid"),      QStringLiteral("gclid"),         QStringLiteral("gclsrc"),
        QStringLiteral("wbraid"),      QStringLiteral("gbraid"),        QStringLiteral("dclid"),
        QStringLiteral("msclkid"),     QStringLiteral("twclid"),        QStringLiteral("ttclid"),
        QStringLiteral("igshid"),      QStringLiteral("igsh"),          QStringLiteral("yclid"),
        QStringLiteral("mc_cid"),      QStringLiteral("mc_eid"),        QStringLiteral("mkt_tok"),
        QStringLiteral("_hsenc"),      QStringLiteral("_hsmi"),         QStringLiteral("hsctatracking"),
        QStringLiteral("oly_anon_id"), QStringLiteral("oly_enc_id"),    QStringLiteral("vero_conv"),
        QStringLiteral("vero_id"),     QStringLiteral("_openstat"),     QStringLiteral("rb_clickid"),
        QStringLiteral("s_kwcid"),     QStringLiteral("srsltid"),       QStringLiteral("ref_src"),
        QStringLiteral("ref_url"),
    };
    return names;
}

// Names removed only on a domain and its subdomains.
const std::vector<std::pair<QString, QSet<QString>>>& hostScoped() {
    static const std::vector<std::pair<QString, QSet<QString>>> table{
        {QStringLiteral("youtube.com"), {QStringLiteral("si")}},
        {QStringLiteral("youtu.be"), {QStringLiteral("si")}},
        {QStringLiteral("spotify.com"), {QStringLiteral("si")}},
    };
    return table;
}

QSet<QString> scopedNames(const QString& host) {
    const QString lower = host.toLower();
    for (const auto& [domain, names] : hostScoped()) {
        if (lower == domain || lower.endsWith(QLatin1Char('.') + domain)) return names;
    }
    return {};
}

// The parameter name of a query piece, percent-decoded when that gives valid UTF-8.
QString parameterName(const QString& piece) {
    const qsizetype eq = piece.indexOf(QLatin1Char('='));
    const QString raw = eq < 0 ? piece : piece.left(eq);
    const QByteArray decoded = QByteArray::fromPercentEncoding(raw.toUtf8());
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = decoder.decode(decoded);
    if (decoder.hasError()) name = raw;
    return name.toLower();
}

bool containsWhitespace(const QString& text) {
    for (char32_t c : text.toStdU32String())
        if (TextUtil::isWhitespaceOrNewline(c)) return true;
    return false;
}

}  // namespace

std::optional<QString> clean(const QString& text) {
    // A text longer than any link is no link: a huge copy is turned away before it is copied.
    const auto bounded = TextUtil::trimmedWithin(text, CopyTrigger::kLongestLink);
    if (!bounded) return std::nullopt;
    if (!bounded->startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !bounded->startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return std::nullopt;
    const QString trimmed = bounded->toString();
    if (containsWhitespace(trimmed)) return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;

    // The query is the text between the first "?" and the fragment's "#"; a "?" inside the
    // fragment belongs to the fragment.
    const qsizetype hash = trimmed.indexOf(QLatin1Char('#'));
    const qsizetype question = trimmed.indexOf(QLatin1Char('?'));
    if (question < 0 || (hash >= 0 && hash < question)) return std::nullopt;
    const qsizetype queryEnd = hash < 0 ? trimmed.size() : hash;
    const QString query = trimmed.mid(question + 1, queryEnd - question - 1);
    if (query.isEmpty()) return std::nullopt;

    const QSet<QString> scoped = scopedNames(url.host(QUrl::FullyEncoded));
    const QStringList pieces = query.split(QLatin1Char('&'), Qt::KeepEmptyParts);
    QStringList kept;
    bool removed = false;
    for (const QString& piece : pieces) {
        const QString name = parameterName(piece);
        if (trackedNames().contains(name) || scoped.contains(name) || name.startsWith(QLatin1String("utm_"))) {
            removed = true;
        } else {
            kept << piece;
        }
    }
    if (!removed) return std::nullopt;

    QString result = trimmed.left(question);
    if (!kept.isEmpty()) result += QLatin1Char('?') + kept.join(QLatin1Char('&'));
    result += trimmed.mid(queryEnd);
    if (!QUrl(result, QUrl::StrictMode).isValid()) return std::nullopt;
    return result;
}

}  // namespace LinkCleaner
