#include "Actions/FileFormat.h"

#include "Base/TextUtil.h"

#include <QHash>

namespace FileFormat {

const QSet<QString>& allowed() {
    static const QSet<QString> formats{QStringLiteral("md"), QStringLiteral("txt"), QStringLiteral("json"),
                                       QStringLiteral("csv"), QStringLiteral("html")};
    return formats;
}

std::optional<QString> normalized(const std::optional<QString>& format) {
    if (!format) return std::nullopt;
    QString f = TextUtil::trimmedSpacesAndTabs(format->toLower());
    if (f.isEmpty() || f == QLatin1String("auto")) return std::nullopt;
    if (f.startsWith(QLatin1Char('.'))) f.remove(0, 1);
    static const QHash<QString, QString> aliases{
        {QStringLiteral("markdown"), QStringLiteral("md")},  {QStringLiteral("mkd"), QStringLiteral("md")},
        {QStringLiteral("text"), QStringLiteral("txt")},     {QStringLiteral("plaintext"), QStringLiteral("txt")},
        {QStringLiteral("htm"), QStringLiteral("html")},
    };
    f = aliases.value(f, f);
    if (allowed().contains(f)) return f;
    return std::nullopt;
}

}  // namespace FileFormat
