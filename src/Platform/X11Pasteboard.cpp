#include "Platform/X11Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThreadPool>
#include <QUrl>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace {
const QStringList kTextTargets = {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain"),
                                  QStringLiteral("UTF8_STRING"), QStringLiteral("STRING"), QStringLiteral("TEXT")};
const QString kUriList = QStringLiteral("text/uri-list");
const QString kMozUrl = QStringLiteral("text/x-moz-url");
const QString kGnomeCopiedFiles = QStringLiteral("x-special/gnome-copied-files");
const QString kMarkerTarget = QStringLiteral("application/x-ai.quillory.generated");
const QString kGeneratedType = QStringLiteral("ai.quillory.generated");

// Targets that describe the selection itself, or that Qt derives from other targets.
bool isBookkeepingTarget(const QString& target) {
    static const QStringList names = {QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"), QStringLiteral("TIMESTAMP"),
                                      QStringLiteral("SAVE_TARGETS"), QStringLiteral("DELETE"),
                                      QStringLiteral("application/x-qt-image"), QStringLiteral("image/ppm")};
    return names.contains(target);
}

void appendOnce(QStringList& list, const QString& value) {
    if (!list.contains(value)) list.append(value);
}

// X11 offers files and web links under the same target (Qt even reports Mozilla's link target
// as a uri-list); a list that holds any file is a file copy.
QString decodedLinkList(const QByteArray& bytes) {
    if (bytes.size() >= 2 && (bytes.at(1) == '\0' || bytes.at(0) == '\0'))  // Mozilla writes UTF-16
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    return QString::fromUtf8(bytes);
}

QString linkListType(const std::optional<QByteArray>& bytes) {
    if (!bytes) return PasteboardType::fileURL;
    bool anyLink = false;
    const QString text = decodedLinkList(*bytes);
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) || line.startsWith(QLatin1Char('/')))
            return PasteboardType::fileURL;
        anyLink = true;
    }
    return anyLink ? PasteboardType::url : PasteboardType::fileURL;
}

// Mozilla's link target ("text/x-moz-url", which Qt hands over as a uri-list) holds a title line
// under each link. Qt drops the titles only when the owner wrote UTF-16; in the UTF-8 form the
// same copy would read as a list with a non-link in it. The links alone, either way.
QByteArray withoutMozillaTitles(const QByteArray& bytes) {
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    if (lines.size() < 2) return bytes;
    const auto isLink = [](const QString& line) {
        const QUrl url(line.trimmed(), QUrl::StrictMode);
        return url.isValid() && !url.scheme().isEmpty();
    };
    QStringList links;
    bool anyTitle = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i % 2 == 0) {
            if (!isLink(lines[i])) return bytes;
            links << lines[i].trimmed();
        } else {
            anyTitle = anyTitle || !isLink(lines[i]);
        }
    }
    return anyTitle ? links.join(QLatin1Char('\n')).toUtf8() : bytes;
}

// Whether Qt's connection has XFixes 2 or later, which Qt needs to tell selection changes.
bool serverTellsSelectionChanges() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return false;
    xcb_connection_t* c = x11->connection();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!extension || !extension->present) return false;
    auto* reply = xcb_xfixes_query_version_reply(
        c, xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr);
    if (!reply) return false;
    const bool recent = reply->major_version >= 2;
    free(reply);
    return recent;
}

// Whether the selection's owner window was made by our own X connection.
std::optional<bool> weOwnTheClipboard() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return std::nullopt;
    xcb_connection_t* c = x11->connection();
    auto atomReply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr);
    if (!atomReply) return false;
    const xcb_atom_t clipboardAtom = atomReply->atom;
    free(atomReply);
    auto ownerReply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboardAtom), nullptr);
    if (!ownerReply) return false;
    const xcb_window_t owner = ownerReply->owner;
    free(ownerReply);
    const xcb_setup_t* setup = xcb_get_setup(c);
    return owner != XCB_NONE && (owner & ~setup->resource_id_mask) == setup->resource_id_base;
}
}  // namespace

X11Pasteboard::X11Pasteboard(QClipboard* clipboard, QObject* parent) : QObject(parent), m_clipboard(clipboard) {
    if (!m_clipboard) return;
    connect(m_clipboard, &QClipboard::dataChanged, this, &X11Pasteboard::contentsChanged);
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && x11->connection()) {
        const xcb_setup_t* setup = xcb_get_setup(x11->connection());
        m_reader = std::make_unique<X11SelectionReader>(setup->resource_id_base, setup->resource_id_mask,
                                                        kReadDeadlineSeconds);
        connect(m_reader.get(), &X11SelectionReader::readStarted, this, [this] { m_readState = ReadState::reading; });
        connect(m_reader.get(), &X11SelectionReader::snapshotRead, this, &X11Pasteboard::snapshotRead);
        if (!m_reader->start()) m_reader.reset();
    }
    m_announcesChanges = m_reader ? true : serverTellsSelectionChanges();
    // The reader never reads from us: what this process put there already is read here, where
    // Qt has it at hand.
    if (!m_reader || weOwnTheClipboard().value_or(false)) {
        if (const QMimeData* mime = m_clipboard->mimeData(QClipboard::Clipboard)) m_contents = snapshotOf(*mime);
    }
}

X11Pasteboard::~X11Pasteboard() = default;

void X11Pasteboard::contentsChanged() {
    if (m_writing) return;  // a write counts itself
    // The reader tells of other programs' copies; a write of this process made past this
    // pasteboard (straight through QClipboard) is read here, from Qt's own copy of it.
    if (m_reader && !weOwnTheClipboard().value_or(false)) return;
    const QMimeData* mime = m_clipboard->mimeData(QClipboard::Clipboard);
    replaceContents(mime ? snapshotOf(*mime) : SelectionSnapshot());
    ++m_changeCount;
    notifyChanged();
}

void X11Pasteboard::snapshotRead(const SelectionSnapshot& snapshot) {
    if (snapshot.ownerSilent && snapshot.owner != m_silentOwnerLogged) {
        m_silentOwnerLogged = snapshot.owner;
        m_logger.error(QStringLiteral("Clipboard read given up after %1 s: the program that owns the clipboard does not answer")
                           .arg(kReadDeadlineSeconds));
    }
    // A write of ours since that owner took the clipboard is newer than what it gave.
    if (weOwnTheClipboard().value_or(false)) {
        m_readState = ReadState::ready;
        return;
    }
    m_readState = snapshot.ownerSilent ? ReadState::ownerSilent : ReadState::ready;
    const bool initial = snapshot.initial;
    replaceContents(snapshot);
    if (initial) return;  // what was there before: no change to tell of
    ++m_changeCount;
    notifyChanged();
}

void X11Pasteboard::replaceContents(SelectionSnapshot snapshot) {
    std::swap(m_contents, snapshot);
    m_typesCache.reset();
    // Giving back the pages of a copy of megabytes takes the kernel a while: not here.
    qsizetype held = 0;
    for (const QByteArray& bytes : std::as_const(snapshot.data)) held += bytes.size();
    if (held > kReleaseElsewhereBytes) QThreadPool::globalInstance()->start([old = std::move(snapshot)] {});
}

SelectionSnapshot X11Pasteboard::snapshotOf(const QMimeData& mime) {
    SelectionSnapshot snapshot;
    snapshot.targets = mime.formats();
    for (const QString& target : X11SelectionReader::targetsWorthReading(*snapshot.targets))
        snapshot.data.insert(target, mime.data(target));
    snapshot.text = X11SelectionReader::decodedText(snapshot.data);
    return snapshot;
}

QStringList X11Pasteboard::typesForTargets(const QStringList& targets,
                                           const std::function<std::optional<QByteArray>(const QString&)>& read) {
    QStringList types;
    for (const QString& target : targets) {
        if (isBookkeepingTarget(target)) continue;
        if (kTextTargets.contains(target)) {
            appendOnce(types, PasteboardType::string);
        } else if (target == QLatin1String("text/html")) {
            appendOnce(types, PasteboardType::html);
        } else if (target == QLatin1String("text/rtf") || target == QLatin1String("application/rtf")) {
            appendOnce(types, PasteboardType::rtf);
        } else if (target == QLatin1String("image/png")) {
            appendOnce(types, PasteboardType::png);
        } else if (target == QLatin1String("image/tiff")) {
            appendOnce(types, PasteboardType::tiff);
        } else if (target == QLatin1String("image/jpeg")) {
            appendOnce(types, PasteboardType::jpeg);
        } else if (target == QLatin1String("image/heic")) {
            appendOnce(types, PasteboardType::heic);
        } else if (target == kUriList || target == kMozUrl) {
            appendOnce(types, linkListType(read(target)));
        } else if (target == kGnomeCopiedFiles) {
            appendOnce(types, PasteboardType::fileURL);
        } else if (target == kMarkerTarget || target == kGeneratedType) {
            appendOnce(types, kGeneratedType);
        } else if (target == QLatin1String(kPasswordManagerHint)) {
            // What Linux password managers set on the secrets they copy. A hint that cannot be
            // read (a refused or empty answer) counts as "secret": better a password missed
            // from the history than one kept in it.
            const auto value = read(target);
            if (!value || value->trimmed().isEmpty() || value->trimmed() == "secret")
                appendOnce(types, PasteboardType::concealed);
        } else {
            appendOnce(types, target);  // e.g. the concealed and transient types, which keep their names
        }
    }
    return types;
}

QStringList X11Pasteboard::targetsForType(const QString& type) {
    if (type == PasteboardType::string) return kTextTargets;
    if (type == PasteboardType::html) return {QStringLiteral("text/html")};
    if (type == PasteboardType::rtf) return {QStringLiteral("text/rtf"), QStringLiteral("application/rtf")};
    if (type == PasteboardType::png) return {QStringLiteral("image/png")};
    if (type == PasteboardType::tiff) return {QStringLiteral("image/tiff")};
    if (type == PasteboardType::jpeg) return {QStringLiteral("image/jpeg")};
    if (type == PasteboardType::heic) return {QStringLiteral("image/heic")};
    if (type == PasteboardType::fileURL) return {kUriList};
    if (type == PasteboardType::url) return {kMozUrl, kUriList};
    if (type == kGeneratedType) return {kMarkerTarget};
    return {type};
}

std::optional<QStringList> X11Pasteboard::types() {
    if (m_typesCache) return *m_typesCache;
    std::optional<QStringList> result;
    if (m_contents.targets) {
        result = typesForTargets(*m_contents.targets, [this](const QString& target) -> std::optional<QByteArray> {
            const auto found = m_contents.data.constFind(target);
            if (found == m_contents.data.constEnd()) return std::nullopt;
            return *found;
        });
    }
    m_typesCache = result;
    return result;
}

std::optional<QByteArray> X11Pasteboard::data(const QString& type) {
    if (type == PasteboardType::string) {
        auto text = string(type);
        if (!text) return std::nullopt;
        return text->toUtf8();
    }
    for (const QString& target : targetsForType(type)) {
        const auto found = m_contents.data.constFind(target);
        if (found == m_contents.data.constEnd() || found->isNull()) continue;
        if (type != PasteboardType::url) return *found;
        // Mozilla's link target comes in UTF-16 from some owners, UTF-8 from others.
        return withoutMozillaTitles(target == kMozUrl ? decodedLinkList(*found).toUtf8() : *found);
    }
    return std::nullopt;
}

std::optional<QString> X11Pasteboard::string(const QString& type) {
    if (type != PasteboardType::string) {
        auto bytes = data(type);
        if (!bytes) return std::nullopt;
        return QString::fromUtf8(*bytes);
    }
    // Only a declared text target counts: link lists are no text.
    return m_contents.text;
}

bool X11Pasteboard::write(const QList<PasteboardItem>& items) {
    if (!m_clipboard) return false;
    auto* mime = new QMimeData;
    for (const PasteboardItem& item : items) {
        if (item.type == PasteboardType::string) {
            mime->setText(QString::fromUtf8(item.data));  // Qt offers it as UTF8_STRING, STRING and text/plain
            mime->setData(QStringLiteral("text/plain;charset=utf-8"), item.data);
        } else if (item.type == PasteboardType::concealed) {
            mime->setData(PasteboardType::concealed, item.data);
            mime->setData(QLatin1String(kPasswordManagerHint), QByteArrayLiteral("secret"));
        } else {
            mime->setData(targetsForType(item.type).constFirst(), item.data);
        }
    }
    replaceContents(snapshotOf(*mime));
    m_readState = ReadState::ready;
    const QString probeTarget = mime->formats().isEmpty() ? QString() : mime->formats().constFirst();
    m_writing = true;
    m_clipboard->setMimeData(mime, QClipboard::Clipboard);  // takes ownership
    m_writing = false;
    ++m_changeCount;
    notifyWritten();

    // Qt keeps our data even when the X server refused us the selection: ask the server.
    if (auto owned = weOwnTheClipboard()) return *owned;
    const QMimeData* now = m_clipboard->mimeData(QClipboard::Clipboard);
    return now && (probeTarget.isEmpty() || now->hasFormat(probeTarget));
}

bool X11Pasteboard::writeSelectionText(const QString& text) {
    if (!m_clipboard->supportsSelection()) return false;
    m_clipboard->setText(text, QClipboard::Selection);
    // Owning the selection is what makes it ours to hand out; asking its text could wait on
    // another owner.
    return m_clipboard->ownsSelection();
}
