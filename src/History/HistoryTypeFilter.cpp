#include "History/HistoryTypeFilter.h"

#include <QSet>

namespace HistoryTypeFilter {

const QStringList& typeNames() {
    static const QStringList names = {QStringLiteral("Text"),   QStringLiteral("Link"), QStringLiteral("Email"),
                                      QStringLiteral("Phone"),  QStringLiteral("Number"), QStringLiteral("JSON"),
                                      QStringLiteral("ID"),     QStringLiteral("Code"), QStringLiteral("Rich Text"),
                                      QStringLiteral("Image")};
    return names;
}

QStringList available(const QList<ClipItem>& items, const std::function<QString(const ClipItem&)>& tag) {
    QSet<QString> present;
    for (const ClipItem& clip : items) present.insert(tag(clip));
    QStringList out;
    for (const QString& name : typeNames())
        if (present.contains(name)) out.append(name);
    return out;
}

QList<std::optional<QString>> pillOrder(const QStringList& modes, const QStringList& types) {
    QList<std::optional<QString>> out;
    for (const QString& m : modes) out.append(m);
    out.append(std::nullopt);
    for (const QString& t : types) out.append(t);
    return out;
}

}  // namespace HistoryTypeFilter
