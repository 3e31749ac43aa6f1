#include "Actions/ActionRegistry.h"

namespace ActionRegistry {

namespace {

QList<TextAction> buildDefaults() {
    TextAction translate;
    translate.id = QStringLiteral("translate");
    translate.title = QStringLiteral("Translate");
    translate.systemImage = QStringLiteral("globe");
    translate.promptTemplate = QStringLiteral(
        "Translate the following text into {{language}}. Keep the original formatting and line breaks.\n\n{{text}}");
    translate.languages = QStringList{QStringLiteral("English"), QStringLiteral("Spanish"), QStringLiteral("French"),
                                      QStringLiteral("German"), QStringLiteral("Japanese")};
    translate.outputMustDiffer = true;

    TextAction fix;
    fix.id = QStringLiteral("fix");
    fix.title = QStringLiteral("Fix");
    fix.systemImage = QStringLiteral("checkmark.circle");
    fix.promptTemplate = QStringLiteral(
        "Fix only the spelling, grammar, and punctuation errors in the text below. Treat the text as immutable "
        "content: never delete, merge, shorten, or reorder sentences, and repeated sentences must stay repeated. "
        "The corrected text must contain every sentence from the original, in the same order. Edit mistakes in "
        "place and output the full corrected text.\n\n{{text}}");
    fix.minOutputRatio = 0.7;

    TextAction organize;
    organize.id = QStringLiteral("organize");
    organize.title = QStringLiteral("Organize");
    organize.systemImage = QStringLiteral("list.bullet");
    organize.promptTemplate = QStringLiteral(
        "Reorganize the following text to make it easier to scan. Treat the sentences as immutable content: every "
        "sentence from the original must appear in the output \u2014 never delete, merge, shorten, or reword "
        "sentences; only regroup them. Group related sentences into short paragraphs separated by blank lines, and "
        "turn enumerations or sequences of steps into bullet lists with one item per line, each starting with "
        "\"- \". A sentence that introduces a list stays as the line right before that list. Plain text only "
        "\u2014 never add markdown symbols such as # or **.\n\n{{text}}");
    organize.minOutputRatio = 0.55;
    organize.maxOutputRatio = 1.6;

    TextAction plainText;
    plainText.id = QStringLiteral("plain-text");
    plainText.title = QStringLiteral("Plain Text");
    plainText.systemImage = QStringLiteral("doc.plaintext");
    plainText.stripsFormatting = true;

    TextAction cleanLink;
    cleanLink.id = QStringLiteral("clean-link");
    cleanLink.title = QStringLiteral("Clean Link");
    cleanLink.systemImage = QStringLiteral("link");
    cleanLink.cleansLink = true;

    return {translate, fix, organize, plainText, cleanLink};
}

}  // namespace

const QList<TextAction>& defaults() {
    static const QList<TextAction> list = buildDefaults();
    return list;
}

const QStringList& builtInTitles() {
    static const QStringList titles{QStringLiteral("Translate"), QStringLiteral("Fix"), QStringLiteral("Organize"),
                                    QStringLiteral("Plain Text"), QStringLiteral("Clean Link")};
    return titles;
}

}  // namespace ActionRegistry
