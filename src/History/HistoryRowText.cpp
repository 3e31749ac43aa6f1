#include "History/HistoryRowText.h"

#include "Base/TextUtil.h"

namespace HistoryRowText {

QString preview(const ClipItem& clip) {
    if (const auto* image = clip.content.asImage())
        return QStringLiteral("Image — %1×%2")
            .arg(qint64(image->pixelSize.width))
            .arg(qint64(image->pixelSize.height));
    return TextUtil::trimmedWhitespaceAndNewlines(TextUtil::prefixCharacters(clip.content.asText()->plain, 320));
}

}  // namespace HistoryRowText
