#include "Dictation/TranscriptArchive.h"

#include "Base/JsonUtil.h"

#include <QTimeZone>

namespace TranscriptArchive {

QByteArray data(const DictationTranscript& transcript) {
    nlohmann::json words = nlohmann::json::array();
    for (const TranscriptWord& w : transcript.words)
        words.push_back({{"text", JsonUtil::str(w.text)}, {"start", w.start}, {"duration", w.duration}});
    // nlohmann::json keeps object keys sorted.
    const nlohmann::json object{
        {"text", JsonUtil::str(transcript.text)},
        {"words", words},
        {"startedAt", JsonUtil::str(transcript.startedAt.toUTC().toString(Qt::ISODate))},
        {"duration", transcript.duration},
    };
    return JsonUtil::dump(object, 2);
}

namespace {
bool fail(QString* error, const QString& why) {
    if (error) *error = why;
    return false;
}

bool readNumber(const nlohmann::json& o, const char* key, double& out, QString* error) {
    if (!o.contains(key)) return fail(error, QStringLiteral("missing \"%1\"").arg(QLatin1String(key)));
    if (!o[key].is_number()) return fail(error, QStringLiteral("\"%1\" is not a number").arg(QLatin1String(key)));
    out = o[key].get<double>();
    return true;
}

bool readString(const nlohmann::json& o, const char* key, QString& out, QString* error) {
    if (!o.contains(key)) return fail(error, QStringLiteral("missing \"%1\"").arg(QLatin1String(key)));
    if (!o[key].is_string()) return fail(error, QStringLiteral("\"%1\" is not a string").arg(QLatin1String(key)));
    out = JsonUtil::qstr(o[key].get<std::string>());
    return true;
}
}  // namespace

std::optional<DictationTranscript> decode(const QByteArray& bytes, QString* error) {
    const nlohmann::json o = JsonUtil::parse(bytes);
    if (!o.is_object()) {
        fail(error, QStringLiteral("not a JSON object"));
        return std::nullopt;
    }
    DictationTranscript t;
    QString started;
    if (!readString(o, "text", t.text, error) || !readString(o, "startedAt", started, error) ||
        !readNumber(o, "duration", t.duration, error))
        return std::nullopt;
    t.startedAt = QDateTime::fromString(started, Qt::ISODate);
    if (!t.startedAt.isValid()) {
        fail(error, QStringLiteral("\"startedAt\" is not an ISO 8601 date"));
        return std::nullopt;
    }
    t.startedAt = t.startedAt.toUTC();
    if (!o.contains("words")) {
        fail(error, QStringLiteral("missing \"words\""));
        return std::nullopt;
    }
    if (!o["words"].is_array()) {
        fail(error, QStringLiteral("\"words\" is not a list"));
        return std::nullopt;
    }
    for (const nlohmann::json& w : o["words"]) {
        if (!w.is_object()) {
            fail(error, QStringLiteral("a word is not an object"));
            return std::nullopt;
        }
        TranscriptWord word;
        if (!readString(w, "text", word.text, error) || !readNumber(w, "start", word.start, error) ||
            !readNumber(w, "duration", word.duration, error))
            return std::nullopt;
        t.words.append(word);
    }
    return t;
}

}  // namespace TranscriptArchive
