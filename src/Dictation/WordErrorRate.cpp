#include "Dictation/WordErrorRate.h"

#include <algorithm>
#include <vector>

QStringList WordErrorRate::words(const QString& text) {
    QStringList out;
    QString current;
    for (const QChar c : text) {
        if (c.isLetterOrNumber() || c.isMark() || c.isSurrogate() || c == u'\'' || c == u'’') {
            current.append(c == u'’' ? QChar(u'\'') : c);
        } else if (!current.isEmpty()) {
            out.append(current.toLower());
            current.clear();
        }
    }
    if (!current.isEmpty()) out.append(current.toLower());
    return out;
}

WordErrorRate WordErrorRate::between(const QString& reference, const QString& hypothesis) {
    const QStringList ref = words(reference), hyp = words(hypothesis);
    // One row of the edit-distance table at a time: row[j] is the distance between the
    // reference's first i words and the hypothesis' first j.
    std::vector<qsizetype> row(size_t(hyp.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j) row[j] = qsizetype(j);
    for (qsizetype i = 1; i <= ref.size(); ++i) {
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= hyp.size(); ++j) {
            const qsizetype above = row[size_t(j)];
            row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1, diagonal + (ref[i - 1] == hyp[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return {row.back(), ref.size()};
}
