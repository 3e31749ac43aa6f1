#include "Actions/BuiltInActionGuide.h"

#include "Base/TextUtil.h"

#include <QList>

namespace {

const QList<BuiltInActionGuide::Entry>& entries() {
    static const QList<BuiltInActionGuide::Entry> list = {
        {QStringLiteral("translate"), QStringLiteral("Into Another Language"),
         QStringLiteral("Rewrites your text in a language you pick, keeping the original line breaks and formatting."),
         {QStringLiteral("Asks which language every time it runs, so it isn’t offered where nobody is there to answer — "
                         "dictation steps and phone sync don’t list it.")}},
        {QStringLiteral("fix"), QStringLiteral("Spelling & Grammar"),
         QStringLiteral("Corrects spelling, grammar, and punctuation in place. Never removes, shortens, or reorders your sentences."),
         {QStringLiteral("It does not remove filler words like “um” or “uh”, tighten wording, or summarize. Every sentence you "
                         "wrote comes back, in the same order — and a sentence you repeated stays repeated."),
          QStringLiteral("The prompt’s “immutable content” wording is doing that work: with weaker phrasing, small on-device "
                         "models quietly merge repeated sentences.")}},
        {QStringLiteral("organize"), QStringLiteral("Paragraphs & Bullets"),
         QStringLiteral("Regroups the same sentences into short paragraphs and bullet lists. Nothing is deleted, reworded, or summarized."),
         {QStringLiteral("Plain text only — no Markdown headings or **bold**."),
          QStringLiteral("Text that is already well organized comes back unchanged, which Quillory reports as “No changes needed” "
                         "rather than a silent copy.")}},
        {QStringLiteral("plain-text"), QStringLiteral("Paste and Match Style"),
         QStringLiteral("Drops fonts, colors, and links from a rich copy so the next paste takes the style of wherever you paste it."),
         {QStringLiteral("Runs entirely on your computer — no AI, nothing sent to a model, and the words themselves are untouched."),
          QStringLiteral("Offered only when what you copied carries rich formatting.")}},
        {QStringLiteral("clean-link"), QStringLiteral("Strip Tracking Codes"),
         QStringLiteral("Removes tracking parameters (utm_*, fbclid, and friends) from a copied link, leaving the link itself working."),
         {QStringLiteral("Runs entirely on your computer — no AI, nothing sent to a model."),
          QStringLiteral("Offered only when what you copied is a link with something to strip.")}},
    };
    return list;
}

QString percent(double ratio) { return QString::asprintf("%.0f%%", ratio * 100.0); }

}  // namespace

std::optional<BuiltInActionGuide::Entry> BuiltInActionGuide::entry(const QString& id) {
    for (const Entry& e : entries())
        if (e.id == id) return e;
    return std::nullopt;
}

QString BuiltInActionGuide::menuTitle(const TextAction& action) {
    if (const auto guide = entry(action.id)) return action.title + QStringLiteral(" — ") + guide->subtitle;
    return action.title;
}

QStringList BuiltInActionGuide::guardRails(const TextAction& action) {
    QStringList rails;
    if (action.minOutputRatio)
        rails << QStringLiteral("Length check: a result shorter than ") + percent(*action.minOutputRatio) +
                     QStringLiteral(" of what you gave it is rejected and the run counts as a failure — that is how a "
                                    "dropped sentence gets caught instead of quietly replacing your text.");
    if (action.maxOutputRatio)
        rails << QStringLiteral("Length check: a result longer than ") + percent(*action.maxOutputRatio) +
                     QStringLiteral(" of what you gave it is rejected — that is how duplicated content gets caught.");
    if (action.outputMustDiffer)
        rails << QStringLiteral("A result identical to your text is rejected — that means the model handed the job back "
                                "rather than doing it.");
    return rails;
}

std::optional<QString> BuiltInActionFork::blocker(const TextAction& action) {
    if (!action.promptTemplate.isEmpty()) return std::nullopt;
    return action.title + QStringLiteral(" doesn’t use AI — it’s a fixed rewrite Quillory performs on your computer, so "
                                         "there’s no prompt to tailor.");
}

std::optional<QString> BuiltInActionFork::nameProblem(const QString& name, const QStringList& builtInTitles) {
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(name);
    for (const QString& title : builtInTitles) {
        if (trimmed.compare(title, Qt::CaseInsensitive) != 0) continue;
        return QStringLiteral("“") + title + QStringLiteral("” is a built-in action’s name — pick a different one (“My ") + title +
               QStringLiteral("”, say). Actions are looked up by name as well as by id, and the built-in wins: an action of "
                              "yours called “") +
               title + QStringLiteral("” would never be the one that runs from a dictation step, a saved sequence, or AI Tools.");
    }
    return std::nullopt;
}

QSet<QString> BuiltInActionFork::folded(const QStringList& names) {
    QSet<QString> out;
    for (const QString& n : names) out.insert(TextUtil::trimmedWhitespaceAndNewlines(n).toLower());
    return out;
}

QString BuiltInActionFork::unique(const QString& name, const QSet<QString>& taken) {
    if (!taken.contains(name.toLower())) return name;
    for (int n = 2;; ++n) {
        const QString candidate = name + QStringLiteral(" %1").arg(n);
        if (!taken.contains(candidate.toLower())) return candidate;
    }
}

QString BuiltInActionFork::disambiguated(const QString& name, const QStringList& builtInTitles, const QStringList& existingNames) {
    // A second action of an existing name would be told apart from the first by nothing but its place.
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(name);
    if (!nameProblem(name, builtInTitles) && !folded(existingNames).contains(trimmed.toLower())) return name;
    return unique(trimmed + QStringLiteral(" (imported)"), folded(existingNames + builtInTitles));
}

QString BuiltInActionFork::forkName(const QString& builtInTitle, const QStringList& existingNames) {
    return unique(QStringLiteral("My ") + builtInTitle, folded(existingNames));
}
