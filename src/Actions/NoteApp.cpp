#include "Actions/NoteApp.h"

#include "Base/TextUtil.h"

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
    QUrl link(linkPrefix(app) + TextUtil::percentEncodeNonAlphanumerics(text));
    if (!link.isValid()) return std::nullopt;
    return link;
}

}  // namespace NoteApps
