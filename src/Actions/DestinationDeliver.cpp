// Delivery of a result to the place a destination names.
#include "Actions/Destination.h"

#include "Actions/FileFormat.h"
#include "Actions/NoteExporter.h"
#include "Actions/ResultLink.h"
#include "Platform/AppAliases.h"
#include "Platform/AppleScriptRunner.h"
#include "Platform/FolderHandle.h"
#include "Base/AtomicFile.h"
#include "Base/NewFile.h"
#include "Base/Clock.h"
#include "Base/Required.h"
#include "Platform/Logger.h"
#include "Base/PoolTask.h"
#include "Platform/ShortcutRunner.h"
#include "Base/TextUtil.h"
#include "Platform/Workspace.h"
#include "Providers/HttpExchange.h"
#include "Providers/NetworkError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThreadPool>
#include <QUrl>

#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const Logger& log() {
    static const Logger logger(QStringLiteral("destination"));
    return logger;
}

using Reason = std::optional<QString>;

// Deliveries to one file (or into one folder) take turns, across every thread of the pool.
std::shared_ptr<std::mutex> lockFor(const QString& path) {
    static std::mutex guard;
    static std::map<QString, std::shared_ptr<std::mutex>> locks;
    std::lock_guard<std::mutex> lock(guard);
    auto& entry = locks[path];
    if (!entry) entry = std::make_shared<std::mutex>();
    return entry;
}

// Workspace and system answers read "The app isn’t installed."; delivery's own sentences start
// in lower case and end without a period.
QString asReason(QString text) {
    text = text.trimmed();
    while (text.endsWith(QLatin1Char('.'))) text.chop(1);
    if (text.size() > 1 && text[0].isUpper() && text[1].isLower()) text[0] = text[0].toLower();
    return text;
}


QString homeFolder(const Destination::Desktop& desktop) {
    return QDir::cleanPath(required(desktop.homeFolder, "home folder"));
}

QString expandedPath(const QString& path, const QString& home) {
    QString p = path;
    if (p == QLatin1String("~")) p = home;
    else if (p.startsWith(QLatin1String("~/"))) p = home + p.mid(1);
    return QDir::cleanPath(QDir::isAbsolutePath(p) ? p : QDir::current().absoluteFilePath(p));
}

// The part of a cleaned absolute path below the home folder (as written or as resolved);
// nothing when the path is not inside it.
std::optional<QPair<QString, QString>> belowHome(const QString& path, const QString& home) {
    const QString canonicalHome = QFileInfo(home).canonicalFilePath();
    for (const QString& base : {home, canonicalHome}) {
        if (base.isEmpty() || base == QLatin1String("/")) continue;
        if (path.startsWith(base + QLatin1Char('/')) && path.size() > base.size() + 1)
            return QPair<QString, QString>{base, path.mid(base.size() + 1)};
    }
    return std::nullopt;
}

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// ---- web link, apps, searches, note apps ----

// An id that names an installed XDG application entry, and nothing else.
bool installedApp(Workspace& workspace, const QString& bundleID) {
    return Destination::isValidAppID(bundleID) && workspace.isInstalled(bundleID);
}

Reason openBrowser(Workspace& workspace, const QString& text, const std::optional<QString>& bundleID) {
    const auto url = ResultLink::singleURL(text);
    if (!url) return QStringLiteral("the result isn't a single web link");
    if (!bundleID) {
        const QString failure = workspace.open(*url);
        if (!failure.isEmpty()) {
            log().error(QStringLiteral("Opening the result URL failed: %1").arg(failure));
            return QStringLiteral("no browser on this computer opened the link: ") + asReason(failure);
        }
        log().info(QStringLiteral("Opened result URL in the default browser"));
        return std::nullopt;
    }
    if (!installedApp(workspace, *bundleID)) return QStringLiteral("that browser doesn't seem to be installed anymore");
    const QString failure = workspace.open(*url, *bundleID);
    if (!failure.isEmpty()) return asReason(failure);
    log().info(QStringLiteral("Opened result URL via %1.desktop").arg(*bundleID));
    return std::nullopt;
}

Reason activateApp(Workspace& workspace, const std::optional<QString>& bundleID) {
    const QString id = bundleID.value_or(QString());
    if (!installedApp(workspace, id)) return QStringLiteral("that app doesn't seem to be installed anymore");
    const QString failure = workspace.launch(id);
    if (!failure.isEmpty()) return asReason(failure);
    log().info(QStringLiteral("Activated %1.desktop with result on clipboard").arg(id));
    return std::nullopt;
}

// The services' own web pages: no Linux desktop handles the music:// and maps:// links.
Reason openSearch(Workspace& workspace, const QString& text, bool music) {
    const QString term = TextUtil::percentEncodeNonAlphanumerics(TextUtil::trimmedWhitespaceAndNewlines(text));
    const QString name = music ? QStringLiteral("Music") : QStringLiteral("Maps");
    if (!music && term.isEmpty()) return QStringLiteral("there was nothing to look up in Maps");
    const QString link = music ? QStringLiteral("https://music.apple.com/search?term=") + term
                               : QStringLiteral("https://maps.apple.com/?q=") + term;
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid())
        return music ? QStringLiteral("couldn't build the Music search link")
                     : QStringLiteral("there was nothing to look up in Maps");
    const QString failure = workspace.open(url);
    if (!failure.isEmpty()) {
        log().error(QStringLiteral("Opening the %1 search failed: %2").arg(name, failure));
        return QStringLiteral("no browser on this computer opened the %1 search: ").arg(name) + asReason(failure);
    }
    log().info(music ? QStringLiteral("Opened Apple Music search") : QStringLiteral("Opened Apple Maps search"));
    return std::nullopt;
}

Reason openNoteApp(Workspace& workspace, const QString& text, NoteApp app) {
    const QString name = NoteApps::displayName(app);
    if (!workspace.isInstalled(NoteApps::bundleID(app))) return name + QStringLiteral(" doesn't seem to be installed");
    const auto url = NoteApps::url(app, text);
    if (!url) return QStringLiteral("couldn't build the ") + name + QStringLiteral(" link");
    const QString failure = workspace.open(*url);
    if (!failure.isEmpty()) {
        log().error(QStringLiteral("Handing the result to %1 failed: %2").arg(name, failure));
        return QStringLiteral("nothing on this computer opens %1 links").arg(name);
    }
    log().info(QStringLiteral("Handed result to %1").arg(name));
    return std::nullopt;
}

// ---- files ----

// Writes the text as a new file in the folder under the first free name, never replacing anything.
struct Written {
    Reason failure;
    QString path;
};

Written writeNewFile(const FolderHandle& folder, const QByteArray& bytes, const FileNamer::Named& named,
                     const NewFile::LinkCall& link) {
    const auto lock = lockFor(folder.path());
    std::lock_guard<std::mutex> guard(*lock);
    const auto nameAt = [&](int n) {
        return n == 1 ? named.base + QLatin1Char('.') + named.ext
                      : QStringLiteral("%1 %2.%3").arg(named.base).arg(n).arg(named.ext);
    };
    const NewFile::Written written = NewFile::writeAt(folder.descriptor(), folder.path(), bytes, nameAt, link);
    if (written.failure) return {QStringLiteral("couldn't write the file: ") + *written.failure, {}};
    return {std::nullopt, written.path};
}

// A destination path written as "~", "~/…" or "/…". A relative one would depend on the
// program's working folder, which the user never sees.
bool isFullPath(const QString& raw) {
    return raw == QLatin1String("~") || raw.startsWith(QLatin1String("~/")) || raw.startsWith(QLatin1Char('/'));
}

// Where deliveries may write: inside the home folder, reached through no hidden folder and no
// symbolic link. Destination strings can come from shared actions and links, so anything else
// is refused. `folder` is true for a folder that receives new files (the home folder itself
// included), false for a file to append to.
Reason checkPlace(const QString& path, const QString& home, bool folder) {
    const QString name = QFileInfo(path).fileName();
    const QString canonicalHome = QFileInfo(home).canonicalFilePath();
    if (folder && (path == home || (!canonicalHome.isEmpty() && path == canonicalHome))) return std::nullopt;
    const auto below = belowHome(path, home);
    if (!below)
        return folder ? QStringLiteral("only folders inside your home folder can receive files")
                      : QStringLiteral("only files inside your home folder can be appended to");
    const QStringList parts = below->second.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts)
        if (part.startsWith(QLatin1Char('.')))
            return folder ? QStringLiteral("hidden folders can't receive files")
                          : QStringLiteral("hidden files and files in hidden folders can't be appended to");
    if (!folder && !FileFormat::allowed().contains(QFileInfo(path).suffix().toLower()))
        return QStringLiteral("only .md, .txt, .json, .csv and .html files can be appended to");
    QString walked = below->first;
    for (const QString& part : parts) {
        walked += QLatin1Char('/') + part;
        const QFileInfo step(walked);
        if (step.isSymLink())
            return QStringLiteral("“") + name +
                   (folder ? QStringLiteral("” is reached through a symbolic link, which saving doesn't follow")
                           : QStringLiteral("” is reached through a symbolic link, which appending doesn't follow"));
        if (!step.exists()) break;
    }
    const QFileInfo file(path);
    if (!folder && file.exists() && !file.isFile()) return QStringLiteral("“") + name + QStringLiteral("” isn't a regular file");
    return std::nullopt;
}

// Opens the folder from the home folder down, one name at a time, following no link on the way
// and making the folders that are missing; the handle is the folder that was checked.
// `refusal` says why a folder could not be opened or made.
using Refusal = std::function<QString(FolderHandle::Failure)>;
Reason openDown(const QString& folder, const QString& home, const Refusal& refusal, FolderHandle& out) {
    const auto below = belowHome(folder, home);
    FolderHandle::Failure failure = FolderHandle::Failure::none;
    FolderHandle at = FolderHandle::open(below ? below->first : home, &failure);
    if (!at.isValid()) return refusal(failure);
    if (below)
        for (const QString& part : below->second.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            FolderHandle next = at.openChild(part, &failure);
            if (!next.isValid() && failure == FolderHandle::Failure::missing && at.makeChild(part))
                next = at.openChild(part, &failure);
            if (!next.isValid()) return refusal(failure);
            at = std::move(next);
        }
    out = std::move(at);
    return std::nullopt;
}

QCoro::Task<Reason> writeFile(QString text, QString directory, Destination::FileNaming naming,
                              Destination::Desktop desktop, Destination::Environment env) {
    if (!isFullPath(directory)) co_return QStringLiteral("the folder must be a full path, starting with / or ~");
    const QString home = homeFolder(desktop);
    const NewFile::LinkCall link = required(desktop.link, "hard-link call");
    const QString folder = expandedPath(directory, home);
    const QString folderName = QFileInfo(folder).fileName().isEmpty() ? folder : QFileInfo(folder).fileName();
    const QFileInfo info(folder);
    const bool missing = !info.isDir();
    if (missing) {
        const QString cannot = QStringLiteral("couldn't create the folder “") + folderName + QStringLiteral("”");
        if (info.exists() || info.isSymLink()) co_return cannot;
        // A folder that does not exist yet is made only inside the home folder, also when a
        // link inside it points elsewhere.
        QString existing = folder;
        while (!QFileInfo::exists(existing)) existing = QFileInfo(existing).path();
        const QString canonicalHome = QFileInfo(home).canonicalFilePath();
        const QString resolved = QFileInfo(existing).canonicalFilePath();
        const bool inside = belowHome(folder, home) &&
                            (resolved == canonicalHome || resolved.startsWith(canonicalHome + QLatin1Char('/')));
        if (!inside) co_return cannot + QStringLiteral(" — only folders inside your home folder are created");
    }
    if (auto refused = checkPlace(folder, home, true)) co_return refused;
    // The checked folder is held open from here on: the file is made inside it even if a link
    // takes its name while the model names the file.
    auto opened = std::make_shared<FolderHandle>();
    const auto refusal = [&](FolderHandle::Failure failure) -> QString {
        if (failure == FolderHandle::Failure::link)
            return QStringLiteral("“") + folderName + QStringLiteral("” is reached through a symbolic link, which saving doesn't follow");
        return QStringLiteral("couldn't create the folder “") + folderName + QStringLiteral("”");
    };
    if (auto refused = openDown(folder, home, refusal, *opened)) co_return refused;

    const FileNamer::Named named =
        co_await FileNamer::name(text, naming.titleHint, naming.pinnedFormat, naming.deterministic, env.complete, env.clock);
    const QByteArray bytes = text.toUtf8();
    // The job is a named value: temporaries inside a co_await expression are not safe with this compiler.
    auto job = [opened, bytes, named, link] { return writeNewFile(*opened, bytes, named, link); };
    const Written written = co_await onPool(std::move(job));
    if (written.failure) co_return written.failure;
    log().info(QStringLiteral("Wrote result to %1").arg(written.path));
    co_return std::nullopt;
}

// Appends in place (O_APPEND), so the file keeps its mode, owner, hard links and extended
// attributes; only the line breaks that end the user's text give way to the separator.
// The folder is opened from the home folder down and the file relative to it, so no link put
// in the way after the check, at the file or at any folder above it, is followed.
Reason appendNow(const QString& path, const QString& home, const QString& text) {
    const QString name = QFileInfo(path).fileName();
    const QString readOnly = QStringLiteral("“") + name + QStringLiteral("” is read-only — nothing was appended");
    const QString unreadable = QStringLiteral("couldn't read “") + name + QStringLiteral("” — appending would lose its contents");
    const QString linked = QStringLiteral("“") + name + QStringLiteral("” is reached through a symbolic link, which appending doesn't follow");
    const auto lock = lockFor(path);
    std::lock_guard<std::mutex> guard(*lock);

    FolderHandle folder;
    const auto refusal = [&](FolderHandle::Failure failure) -> QString {
        if (failure == FolderHandle::Failure::link) return linked;
        return QStringLiteral("couldn't create the folder for “") + name + QStringLiteral("”");
    };
    if (auto refused = openDown(QFileInfo(path).path(), home, refusal, folder)) return refused;

    const QByteArray native = QFile::encodeName(name);
    constexpr int kOpen = O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = ::openat(folder.descriptor(), native.constData(), kOpen);
    if (fd < 0 && errno == ENOENT) {
        // A new file of the user's, with the user's umask.
        fd = ::openat(folder.descriptor(), native.constData(), kOpen | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno == EEXIST) fd = ::openat(folder.descriptor(), native.constData(), kOpen);
    }
    if (fd < 0) {
        if (errno == ELOOP) return linked;
        if (errno == EISDIR) return QStringLiteral("“") + name + QStringLiteral("” isn't a regular file");
        if (errno == EACCES || errno == EPERM || errno == EROFS) return readOnly;
        return unreadable;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return unreadable;
    if (!S_ISREG(st.st_mode)) return QStringLiteral("“") + name + QStringLiteral("” isn't a regular file");
    // The owner's write bit is the user's word, also for a process that could write anyway.
    if (!(st.st_mode & S_IWUSR)) return readOnly;

    // Checked piece by piece, never read whole: it must be UTF-8 text, and where its text ends.
    QStringDecoder decoder(QStringDecoder::Utf8);
    off_t contentEnd = 0;  // just after the last byte that is not a line break
    QByteArray tail;       // the line breaks after it
    char buffer[65536];
    off_t size = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return unreadable;
        if (n == 0) break;
        // decode() is lazy: only turning it into a QString runs the check.
        const QString piece = decoder.decode(QByteArrayView(buffer, n));
        Q_UNUSED(piece);
        if (decoder.hasError()) return QStringLiteral("the file isn't UTF-8 text — appending would lose its contents");
        ssize_t last = n - 1;
        while (last >= 0 && (buffer[last] == '\n' || buffer[last] == '\r')) --last;
        if (last >= 0) {
            contentEnd = size + last + 1;
            tail = QByteArray(buffer + last + 1, int(n - last - 1));
        } else {
            tail.append(buffer, int(n));
        }
        size += n;
    }
    if (decoder.hasError()) return QStringLiteral("the file isn't UTF-8 text — appending would lose its contents");

    const QByteArray part = TextUtil::trimmedWhitespaceAndNewlines(text).toUtf8() + '\n';
    QByteArray addition;
    bool truncate = false;
    if (contentEnd == 0) {
        addition = part;
        truncate = size > 0;
    } else if (tail == "\n\n") {
        addition = part;
    } else if (tail == "\n") {
        addition = '\n' + part;
    } else {
        addition = "\n\n" + part;
        truncate = !tail.isEmpty();
    }
    if (truncate && ::ftruncate(fd, contentEnd) != 0) return QStringLiteral("couldn't append to the file: ") + errnoText();
    if (const Reason failed = NewFile::writeAll(fd, addition)) {
        // What was there stays as it was.
        if (::ftruncate(fd, truncate ? contentEnd : size) == 0 && truncate) (void)NewFile::writeAll(fd, tail);
        return QStringLiteral("couldn't append to the file: ") + *failed;
    }
    return std::nullopt;
}

QCoro::Task<Reason> appendFile(QString text, QString rawPath, Destination::Desktop desktop) {
    if (!isFullPath(rawPath)) co_return QStringLiteral("the file must be a full path, starting with / or ~");
    const QString home = homeFolder(desktop);
    const QString path = expandedPath(rawPath, home);
    if (auto refused = checkPlace(path, home, false)) co_return refused;
    auto job = [path, home, text] { return appendNow(path, home, text); };
    const Reason failure = co_await onPool(std::move(job));
    if (failure) co_return failure;
    log().info(QStringLiteral("Appended result to %1").arg(path));
    co_return std::nullopt;
}

// ---- webhook ----

QCoro::Task<Reason> postWebhook(QNetworkAccessManager& network, QString text, QString address, WebhookPreset preset,
                                Destination::Environment env) {
    // The scheme is checked as written: the URL parser would lower-case it.
    const QUrl url(address, QUrl::StrictMode);
    if (!address.startsWith(QLatin1String("https:")) || !url.isValid() || url.scheme() != QLatin1String("https") ||
        url.host().isEmpty())
        co_return QStringLiteral("the webhook needs a valid https URL");
    const auto body = WebhookPresets::body(preset, text);
    if (!body) co_return QStringLiteral("couldn't encode the result for the webhook");

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, preset == WebhookPreset::raw
                                                              ? QByteArrayLiteral("text/plain; charset=utf-8")
                                                              : QByteArrayLiteral("application/json"));
    if (env.tls) request.setSslConfiguration(*env.tls);
    HttpExchange::Options options;
    options.idleTimeoutSeconds = env.webhookTimeoutSeconds;
    options.clock = env.clock;
    HttpExchange exchange(network, request, "POST", *body, options);
    int status = 0;
    try {
        status = co_await exchange.status();
    } catch (const NetworkError& error) {
        co_return QStringLiteral("couldn't reach the webhook: ") + error.message();
    } catch (const CancelledError&) {
        co_return QStringLiteral("couldn't reach the webhook: the request was cancelled");
    }
    if (status == 0) co_return QStringLiteral("the webhook didn't answer over HTTP");
    if (status < 200 || status > 299) co_return QStringLiteral("the webhook returned HTTP %1").arg(status);
    log().info(QStringLiteral("Posted result to webhook %1").arg(url.host().isEmpty() ? QStringLiteral("?") : url.host()));
    co_return std::nullopt;
}

// ---- Notes, TextEdit, Reminders ----

QCoro::Task<Reason> scriptedDelivery(Destination::Desktop desktop, Destination::Kind kind, QString text, Clock* clock) {
    // Where scripts cannot run at all there is nothing to launch first.
    if (auto unavailable = desktop.appleScript.unavailableReason()) co_return unavailable;
    Clock& time = required(clock, "clock");
    switch (kind) {
    case Destination::Kind::notes:
        if (!co_await Destination::ensureRunning(desktop.workspace, QStringLiteral("com.apple.Notes"), time))
            co_return QStringLiteral("couldn't launch Notes");
        co_return NoteExporter::createNote(desktop.appleScript, text);
    case Destination::Kind::textEdit:
        if (!co_await Destination::ensureRunning(desktop.workspace, QStringLiteral("com.apple.TextEdit"), time))
            co_return QStringLiteral("couldn't launch TextEdit");
        co_return Destination::runAppleScript(desktop.appleScript, Destination::textEditScript(text));
    default: {
        if (!co_await Destination::ensureRunning(desktop.workspace, QStringLiteral("com.apple.reminders"), time))
            co_return QStringLiteral("couldn't launch Reminders");
        const QStringList titles = Destination::reminderTitles(text);
        if (titles.isEmpty()) co_return QStringLiteral("there was nothing to add to Reminders");
        co_return Destination::runAppleScript(desktop.appleScript, Destination::remindersScript(titles));
    }
    }
}

}  // namespace

QCoro::Task<std::optional<QString>> Destination::deliver(Desktop desktop, QString text,
                                                         std::optional<FileNaming> naming) const {
    Environment defaults;
    co_return co_await deliver(desktop, std::move(text), std::move(naming), std::move(defaults));
}

QCoro::Task<std::optional<QString>> Destination::deliver(Desktop desktop, QString text, std::optional<FileNaming> naming,
                                                         Environment env) const {
    switch (m_kind) {
    case Kind::notes:
    case Kind::textEdit:
    case Kind::reminders: co_return co_await scriptedDelivery(desktop, m_kind, text, env.clock);
    case Kind::browser: co_return openBrowser(desktop.workspace, text, m_bundleID);
    case Kind::app: co_return activateApp(desktop.workspace, m_bundleID);
    case Kind::music: co_return openSearch(desktop.workspace, text, true);
    case Kind::maps: co_return openSearch(desktop.workspace, text, false);
    case Kind::noteApp: co_return openNoteApp(desktop.workspace, text, m_noteApp.value_or(NoteApp::obsidian));
    case Kind::shortcut: {
        auto failure = co_await desktop.shortcuts.run(m_value, text);
        if (!failure) log().info(QStringLiteral("Shortcut %1 ran successfully").arg(m_value));
        co_return failure;
    }
    case Kind::file: co_return co_await writeFile(text, m_value, naming.value_or(FileNaming{}), desktop, env);
    case Kind::fileAppend: co_return co_await appendFile(text, m_value, desktop);
    case Kind::webhook: co_return co_await postWebhook(desktop.network, text, m_value, m_preset.value_or(WebhookPreset::json), env);
    }
    co_return QStringLiteral("delivery failed");
}

bool Destination::isValidAppID(const QString& bundleID) {
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9._-]+$"));
    return valid.match(bundleID).hasMatch();
}

QCoro::Task<bool> Destination::ensureRunning(Workspace& workspace, QString bundleID, Clock& time) {
    const QStringList ids = AppAliases::candidates(bundleID);
    auto ready = [&] {
        for (const RunningApp& app : workspace.runningApplications())
            if (app.bundleID && ids.contains(*app.bundleID)) return true;
        return false;
    };
    if (ready()) co_return true;
    if (!isValidAppID(bundleID) || !workspace.isInstalled(bundleID)) co_return false;
    if (!workspace.launch(bundleID).isEmpty()) co_return false;
    for (int counter = 0;; ++counter) {
        if (ready()) {
            co_await time.sleep(0.5);
            co_return true;
        }
        co_await time.sleep(0.25);
        if (counter == 39) co_return false;
    }
}

std::optional<QString> Destination::runAppleScript(AppleScriptRunner& runner, const QString& source) {
    const AppleScriptRunner::Outcome outcome = runner.run(source);
    if (!outcome.built) return QStringLiteral("could not build the delivery script");
    if (!outcome.error) {
        log().info(QStringLiteral("AppleScript delivery succeeded"));
        return std::nullopt;
    }
    const AppleScriptRunner::ScriptError& error = *outcome.error;
    if (error.briefMessage) return *error.briefMessage;
    if (error.message) return *error.message;
    return QStringLiteral("delivery failed");
}

QString Destination::appleScriptEscaped(const QString& text) {
    QString s = text;
    s.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    s.replace(QLatin1Char('"'), QLatin1String("\\\""));
    s.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
    s.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    s.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return s;
}

QString Destination::textEditScript(const QString& text) {
    return QStringLiteral("tell application \"TextEdit\"\n    make new document with properties {text:\"") +
           appleScriptEscaped(text) + QStringLiteral("\"}\nend tell");
}

QString Destination::remindersScript(const QStringList& titles) {
    QString script = QStringLiteral("tell application \"Reminders\"");
    for (const QString& title : titles)
        script += QStringLiteral("\n    make new reminder with properties {name:\"") + appleScriptEscaped(title) +
                  QStringLiteral("\"}");
    return script + QStringLiteral("\nend tell");
}

QString Destination::notesScript(const QString& escapedHTMLBody) {
    return QStringLiteral(
               "tell application \"Notes\"\n    tell default account\n        make new note with properties {body:\"") +
           escapedHTMLBody + QStringLiteral("\"}\n    end tell\nend tell");
}

QStringList Destination::reminderTitles(const QString& text) {
    QStringList titles;
    static const QRegularExpression breaks(QStringLiteral("\r\n|[\n\r\v\f\u0085\u2028\u2029]"));
    for (const QString& piece : text.split(breaks, Qt::SkipEmptyParts)) {
        QString title = TextUtil::trimmedSpacesAndTabs(piece);
        title = TextUtil::replaceAll(QStringLiteral("^([-*+•‣◦]|\\d+[.)])\\s+"), title, QString());
        title = TextUtil::trimmedSpacesAndTabs(title);
        if (!title.isEmpty()) titles.append(title);
    }
    return titles;
}
