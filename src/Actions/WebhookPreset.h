#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// How a webhook receives a result: {"text": …}, {"content": …} (Discord) or the bare text.
enum class WebhookPreset { json, discord, raw };

namespace WebhookPresets {

// In picker order.
const QList<WebhookPreset>& allCases();
QString rawValue(WebhookPreset preset);
// Exact, case-sensitive.
std::optional<WebhookPreset> fromRawValue(const QString& rawValue);
// The request body for a result text; nothing when it cannot be encoded.
std::optional<QByteArray> body(WebhookPreset preset, const QString& text);

}  // namespace WebhookPresets
