#include "Actions/NoteApp.h"

namespace NoteApps {

namespace {
struct Entry {
    NoteApp app;
    const char* raw;
    const char* name;
    const char* bundle;
    const char* prefix;
};
const Entry kEntries[] = {
    {NoteApp::obsidian, "obsidian", "Obsidian", "md.obsidian", "obsidian://new?content="},
    {NoteApp::bear, "bear", "Bear", "net.shinyfrog.bear", "bear://x-callback-url/create?text="},
    {NoteApp::drafts, "drafts", "Drafts", "com.agiletortoise.Drafts-OSX", "drafts://create?text="},
    {NoteApp::things, "things", "Things", "com.culturedcode.ThingsMac", "things:///add?title="},
};
const Entry& entry(NoteApp app) {
    for (const Entry& e : kEntries)
        if (e.app == app) return e;
    return kEntries[0];
}

// Escapes everything but Unicode letters, marks and digits, as UTF-8 percent triplets.
QString percentEncodeNonAlphanumerics(const QString& text) {
    QString out;
    const auto codePoints = text.toUcs4();
    for (char32_t c : codePoints) {
        const QChar::Category category = QChar::category(c);
        const bool keep = QChar::isLetter(c) || QChar::isDigit(c) || category == QChar::Mark_NonSpacing ||
                          category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing ||
                          category == QChar::Number_Letter || category == QChar::Number_Other;
        const QString ch = QString::fromUcs4(&c, 1);
        if (keep) {
            out += ch;
        } else {
            for (unsigned char byte : ch.toUtf8())
                out += QStringLiteral("%%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
        }
    }
    return out;
}
}  // namespace

const QList<NoteApp>& allCases() {
    static const QList<NoteApp> cases = {NoteApp::obsidian, NoteApp::bear, NoteApp::drafts, NoteApp::things};
    return cases;
}

QString rawValue(NoteApp app) { return QString::fromLatin1(entry(app).raw); }
QString displayName(NoteApp app) { return QString::fromLatin1(entry(app).name); }
QString bundleID(NoteApp app) { return QString::fromLatin1(entry(app).bundle); }
QString linkPrefix(NoteApp app) { return QString::fromLatin1(entry(app).prefix); }

std::optional<NoteApp> fromRawValue(const QString& value) {
    for (const Entry& e : kEntries)
        if (value == QLatin1String(e.raw)) return e.app;
    return std::nullopt;
}

std::optional<QUrl> url(NoteApp app, const QString& text) {
    QUrl link(linkPrefix(app) + percentEncodeNonAlphanumerics(text));
    if (!link.isValid()) return std::nullopt;
    return link;
}

}  // namespace NoteApps
