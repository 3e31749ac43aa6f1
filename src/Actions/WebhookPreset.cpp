#include "Actions/WebhookPreset.h"

#include "Base/JsonUtil.h"

namespace WebhookPresets {

const QList<WebhookPreset>& allCases() {
    static const QList<WebhookPreset> cases = {WebhookPreset::json, WebhookPreset::discord, WebhookPreset::raw};
    return cases;
}

QString rawValue(WebhookPreset preset) {
    switch (preset) {
    case WebhookPreset::json: return QStringLiteral("json");
    case WebhookPreset::discord: return QStringLiteral("discord");
    case WebhookPreset::raw: return QStringLiteral("raw");
    }
    return QStringLiteral("json");
}

std::optional<WebhookPreset> fromRawValue(const QString& value) {
    for (WebhookPreset preset : allCases())
        if (rawValue(preset) == value) return preset;
    return std::nullopt;
}

std::optional<QByteArray> body(WebhookPreset preset, const QString& text) {
    try {
        switch (preset) {
        case WebhookPreset::json: return JsonUtil::dump(nlohmann::json{{"text", JsonUtil::str(text)}});
        case WebhookPreset::discord: return JsonUtil::dump(nlohmann::json{{"content", JsonUtil::str(text)}});
        case WebhookPreset::raw: return text.toUtf8();
        }
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace WebhookPresets
