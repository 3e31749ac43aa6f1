#include "Actions/NoteExporter.h"

#include "Actions/Destination.h"
#include "Platform/Logger.h"
#include "Base/TextUtil.h"

namespace NoteExporter {

namespace {

QString escapeHTML(QString text) {
    text.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    text.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    text.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return text;
}

// Tabs and Unicode space separators only: a carriage return inside a line stays.
QString trimHorizontal(const QString& line) { return TextUtil::trimmedSpacesAndTabs(line); }

}  // namespace

QString htmlBody(const QString& text) {
    QString out;
    bool listOpen = false;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = trimHorizontal(raw);
        if (line.startsWith(QLatin1String("- ")) || line.startsWith(QStringLiteral("• ")) ||
            line.startsWith(QLatin1String("* "))) {
            if (!listOpen) {
                out += QLatin1String("<ul>");
                listOpen = true;
            }
            out += QLatin1String("<li>") + escapeHTML(line.mid(2)) + QLatin1String("</li>");
            continue;
        }
        if (listOpen) {
            out += QLatin1String("</ul>");
            listOpen = false;
        }
        if (!line.isEmpty()) out += QLatin1String("<div>") + escapeHTML(line) + QLatin1String("</div>");
    }
    if (listOpen) out += QLatin1String("</ul>");
    return out;
}

std::optional<QString> createNote(AppleScriptRunner& scripts, const QString& body) {
    static const Logger log(QStringLiteral("notes"));
    QString escaped = htmlBody(body);
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    if (auto failure = Destination::runAppleScript(scripts, Destination::notesScript(escaped))) {
        log.error(QStringLiteral("Notes export failed: %1").arg(*failure));
        return failure;
    }
    log.info(QStringLiteral("Created a note in Notes (%1 chars)").arg(TextUtil::characterCount(body)));
    return std::nullopt;
}

}  // namespace NoteExporter
