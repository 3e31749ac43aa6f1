#include "Clipboard/ClipRichFlavors.h"

#include "Platform/Pasteboard.h"

namespace ClipRichFlavors {

std::optional<Flavors> limited(const QList<QPair<QString, QByteArray>>& flavors) {
    Flavors out;
    qint64 total = 0;
    for (const auto& [type, data] : flavors) {
        total += data.size();
        if (total > kMaxBytes) return std::nullopt;
        out.insert(type, data);
    }
    if (out.isEmpty()) return std::nullopt;
    return out;
}

std::optional<Flavors> read(Pasteboard& pasteboard) {
    const auto types = pasteboard.types();
    if (!types) return std::nullopt;
    QList<QPair<QString, QByteArray>> flavors;
    for (const QString& type : {PasteboardType::rtf, PasteboardType::rtfd, PasteboardType::html}) {
        if (!types->contains(type)) continue;
        if (auto data = pasteboard.data(type)) flavors.append({type, *data});
    }
    return limited(flavors);
}

}  // namespace ClipRichFlavors
