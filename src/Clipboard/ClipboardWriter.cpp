#include "Clipboard/ClipboardWriter.h"

namespace ClipboardWriter {

namespace {
PasteboardItem marker() { return {generatedMarker, QByteArrayLiteral("1")}; }
}  // namespace

bool write(const QString& text, std::optional<qint64> ifChangeCountStillEquals, Pasteboard& pasteboard) {
    if (ifChangeCountStillEquals && *ifChangeCountStillEquals != pasteboard.changeCount()) return false;
    return pasteboard.write({{PasteboardType::string, text.toUtf8()}, marker()});
}

bool write(const QString& text, const QMap<QString, QByteArray>& richFlavors, Pasteboard& pasteboard) {
    QList<PasteboardItem> items{{PasteboardType::string, text.toUtf8()}, marker()};
    for (auto it = richFlavors.cbegin(); it != richFlavors.cend(); ++it) items.append({it.key(), it.value()});
    return pasteboard.write(items);
}

bool writePNG(const QByteArray& pngData, Pasteboard& pasteboard) {
    return pasteboard.write({{PasteboardType::png, pngData}, marker()});
}

}  // namespace ClipboardWriter
