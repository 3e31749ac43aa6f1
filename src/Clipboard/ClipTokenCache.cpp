#include "Clipboard/ClipTokenCache.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace ClipTokens {

QString ClipTokenCache::nfcForm(const QString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !nfc) return text;
    const icu::UnicodeString out =
        nfc->normalize(icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size())), status);
    if (U_FAILURE(status)) return text;
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

}  // namespace ClipTokens
