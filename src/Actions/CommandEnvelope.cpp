#include "Actions/CommandEnvelope.h"

#include "Actions/ResultLink.h"
#include "Base/TextUtil.h"

#include <QStringList>

namespace CommandEnvelope {

namespace {

using json = nlohmann::json;

const QStringList& noActionWords() {
    static const QStringList list{QStringLiteral("no_action"), QStringLiteral("nothing"), QStringLiteral("skip"),
                                  QStringLiteral("not_applicable"), QStringLiteral("na"), QStringLiteral("ignore")};
    return list;
}

const QStringList& openVerbs() {
    static const QStringList list{QStringLiteral("open"),  QStringLiteral("navigate"), QStringLiteral("go_to"),
                                  QStringLiteral("visit"), QStringLiteral("browse"),   QStringLiteral("load"),
                                  QStringLiteral("show_url")};
    return list;
}

const QStringList& handOverVerbs() {
    static const QStringList list{
        QStringLiteral("play"),    QStringLiteral("send"),   QStringLiteral("paste"),   QStringLiteral("save"),
        QStringLiteral("create"),  QStringLiteral("add"),    QStringLiteral("insert"),  QStringLiteral("copy"),
        QStringLiteral("deliver"), QStringLiteral("search"), QStringLiteral("look_up"), QStringLiteral("lookup"),
        QStringLiteral("share"),   QStringLiteral("put")};
    return list;
}

const QStringList& payloadKeys() {
    static const QStringList list{QStringLiteral("text"),  QStringLiteral("title"), QStringLiteral("name"),
                                  QStringLiteral("song"),  QStringLiteral("query"), QStringLiteral("content")};
    return list;
}

const QString kNoObject =
    QStringLiteral("reply with exactly one JSON object like {\"command\": \"none\"} and nothing else");
const QString kNoCommandField = QStringLiteral("the JSON object must have a \"command\" field");
const QString kCopyNeedsText =
    QStringLiteral("the \"copy\" command needs a non-empty \"text\" field containing the resulting text");
const QString kBadURL = QStringLiteral(
    "\"url\" must be one real web address starting with http:// or https:// taken from the text; if there is none, "
    "reply {\"command\": \"none\"}");
const QString kUnknownTail = QStringLiteral(
    " is not a command \u2014 the only commands are \"none\", \"open_in_browser\", and \"copy\"; to send, play, or "
    "hand the text to an app, reply {\"command\": \"copy\", \"text\": \"<the text>\"}");

std::optional<QString> stringMember(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

bool isBlank(const QString& s) { return TextUtil::trimmedWhitespaceAndNewlines(s).isEmpty(); }

// Reserved example and test names (RFC 2606) and the loopback host name.
bool isPlaceholderHost(const QString& host) {
    if (host.isEmpty()) return false;
    const QString h = host.toLower();
    static const QStringList exampleDomains{QStringLiteral("example.com"), QStringLiteral("example.org"),
                                            QStringLiteral("example.net"), QStringLiteral("example.edu")};
    for (const QString& d : exampleDomains)
        if (h == d || h.endsWith(QLatin1Char('.') + d)) return true;
    if (h == QLatin1String("localhost")) return true;
    static const QStringList reservedTLDs{QStringLiteral("example"), QStringLiteral("test"), QStringLiteral("invalid")};
    for (const QString& tld : reservedTLDs)
        if (h == tld || h.endsWith(QLatin1Char('.') + tld)) return true;
    return false;
}

// An unfilled or declined address: nothing to open.
bool isNoAddress(const QString& candidate) {
    const QString t = TextUtil::trimmedWhitespaceAndNewlines(candidate);
    return t.isEmpty() || t.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0 || t.startsWith(QLatin1Char('<'));
}

std::optional<QString> bestPayload(const json& object) {
    for (const QString& key : payloadKeys()) {
        if (auto value = stringMember(object, key.toUtf8().constData()); value && !isBlank(*value)) return value;
    }
    std::optional<QString> best;
    qsizetype bestLength = -1;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == "command" || !it->is_string()) continue;
        const QString value = QString::fromStdString(it->get<std::string>());
        if (isBlank(value)) continue;
        const qsizetype length = TextUtil::characterCount(value);
        if (length > bestLength) {
            best = value;
            bestLength = length;
        }
    }
    return best;
}

std::optional<Command> interpretAlias(const QString& verb, const json& object) {
    QString v = verb.toLower();
    v.replace(QLatin1Char('-'), QLatin1Char('_'));
    if (noActionWords().contains(v)) return Command::notApplicable();
    const std::optional<QString> payload = bestPayload(object);
    for (const QString& open : openVerbs()) {
        if (!v.startsWith(open)) continue;
        std::optional<QString> candidate = stringMember(object, "url");
        if (!candidate) candidate = payload;
        if (!candidate) return Command::deliverInput();
        if (isNoAddress(*candidate)) return Command::notApplicable();
        const auto url = ResultLink::singleURL(*candidate);
        if (!url) return Command::deliverInput();
        if (isPlaceholderHost(url->host(QUrl::FullyEncoded))) return Command::notApplicable();
        return Command::openInBrowser(*url, TextUtil::trimmedWhitespaceAndNewlines(*candidate));
    }
    for (const QString& hand : handOverVerbs()) {
        if (v.startsWith(hand)) return payload ? Command::copy(*payload) : Command::deliverInput();
    }
    return std::nullopt;
}

}  // namespace

std::optional<nlohmann::json> firstJSONObject(const QString& text) {
    const QStringList chars = TextUtil::characters(text);
    int depth = 0;
    bool inString = false;
    bool escape = false;
    qsizetype start = -1;  // code-unit offset of the candidate's "{"
    qsizetype offset = 0;
    for (const QString& ch : chars) {
        const qsizetype here = offset;
        offset += ch.size();
        if (inString) {
            if (escape) escape = false;
            else if (ch == QLatin1String("\\")) escape = true;
            else if (ch == QLatin1String("\"")) inString = false;
            continue;
        }
        if (ch == QLatin1String("\"")) {
            if (depth > 0) inString = true;
        } else if (ch == QLatin1String("{")) {
            if (depth == 0) start = here;
            ++depth;
        } else if (ch == QLatin1String("}")) {
            if (depth > 1) {
                --depth;
            } else if (depth == 1) {
                const QByteArray utf8 = text.mid(start, offset - start).toUtf8();
                json parsed = json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
                if (!parsed.is_discarded() && parsed.is_object()) return parsed;
                depth = 0;
                inString = false;
                escape = false;
                start = -1;
            }
        }
    }
    return std::nullopt;
}

ParseOutcome diagnose(const QString& reply) {
    const auto object = firstJSONObject(reply);
    if (!object) return ParseOutcome::invalid(kNoObject);
    const auto command = stringMember(*object, "command");
    if (!command) return ParseOutcome::invalid(kNoCommandField);

    if (*command == QLatin1String("none")) return ParseOutcome::ofCommand(Command::notApplicable());
    if (*command == QLatin1String("copy")) {
        const auto text = stringMember(*object, "text");
        if (!text || isBlank(*text)) return ParseOutcome::invalid(kCopyNeedsText);
        return ParseOutcome::ofCommand(Command::copy(*text));
    }
    if (*command == QLatin1String("open_in_browser")) {
        const auto candidate = stringMember(*object, "url");
        if (!candidate || isNoAddress(*candidate)) return ParseOutcome::ofCommand(Command::notApplicable());
        const auto url = ResultLink::singleURL(*candidate);
        if (!url) return ParseOutcome::invalid(kBadURL);
        if (isPlaceholderHost(url->host(QUrl::FullyEncoded))) return ParseOutcome::ofCommand(Command::notApplicable());
        return ParseOutcome::ofCommand(Command::openInBrowser(*url, TextUtil::trimmedWhitespaceAndNewlines(*candidate)));
    }
    if (auto alias = interpretAlias(*command, *object)) return ParseOutcome::ofCommand(*alias);
    return ParseOutcome::unknownCommand(QLatin1Char('"') + *command + QLatin1Char('"') + kUnknownTail,
                                        bestPayload(*object));
}

}  // namespace CommandEnvelope
