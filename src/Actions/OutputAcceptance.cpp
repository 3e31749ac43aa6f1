#include "Actions/OutputAcceptance.h"

#include "Providers/RefusalDetector.h"
#include "Actions/TextAction.h"
#include "Base/TextUtil.h"

namespace OutputAcceptance {

namespace {

constexpr qsizetype kUnchangedCheckMinimum = 25;  // shorter texts may well come back the same

QString folded(const QString& text) {
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing) out.append(c);
    return out.toCaseFolded();
}

}  // namespace

Rules rulesOf(const TextAction& action) {
    return Rules{action.minOutputRatio, action.maxOutputRatio, action.outputMustDiffer, action.allowsEmptyOutput};
}

Verdict judgeLength(qsizetype outputCharacters, qsizetype inputCharacters, const Rules& rules) {
    if (rules.minRatio && *rules.minRatio * double(inputCharacters) > double(outputCharacters)) return Verdict::tooShort;
    if (rules.maxRatio && *rules.maxRatio * double(inputCharacters) < double(outputCharacters)) return Verdict::tooLong;
    return Verdict::accepted;
}

bool repeatsInput(const QString& output, const QString& input) {
    const QString trimmedInput = TextUtil::trimmedWhitespaceAndNewlines(input);
    return TextUtil::characterCount(trimmedInput) > kUnchangedCheckMinimum && folded(output) == folded(trimmedInput);
}

Verdict judge(const QString& output, const QString& input, const Rules& rules) {
    if (output.isEmpty() && !rules.allowsEmpty) return Verdict::empty;
    if (RefusalDetector::isRefusal(output, input)) return Verdict::refused;
    const qsizetype inputCharacters = TextUtil::characterCount(TextUtil::trimmedWhitespaceAndNewlines(input));
    if (const Verdict length = judgeLength(TextUtil::characterCount(output), inputCharacters, rules);
        length != Verdict::accepted)
        return length;
    if (rules.mustDiffer && repeatsInput(output, input)) return Verdict::unchanged;
    return Verdict::accepted;
}

}  // namespace OutputAcceptance
