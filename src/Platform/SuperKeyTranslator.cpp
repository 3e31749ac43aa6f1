#include "Platform/SuperKeyTranslator.h"

#include <cstring>

QString SuperKeyTranslator::translate(const char* context, const char* sourceText, const char*, int) const {
    if (context && sourceText && std::strcmp(context, "QShortcut") == 0 && std::strcmp(sourceText, "Meta") == 0)
        return QStringLiteral("Super");
    return {};  // everything else as untranslated
}
