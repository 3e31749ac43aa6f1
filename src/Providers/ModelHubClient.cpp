#include "Providers/ModelHubClient.h"

#include "Platform/AppPaths.h"
#include "Base/JsonUtil.h"
#include "Providers/ProviderError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>

#include <qcoro/qcorosignal.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <exception>
#include <optional>

namespace {

QString tr2(const char* text) { return QString::fromUtf8(text); }

bool isInside(const QString& canonicalRoot, const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return !canonical.isEmpty() && canonical.startsWith(canonicalRoot + QLatin1Char('/'));
}

bool isValidRevision(const QString& revision) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9._-]+$"));
    return re.match(revision).hasMatch() && revision != QLatin1String(".") && revision != QLatin1String("..");
}

QString encodedPath(const QString& path) {
    QStringList parts;
    for (const QString& part : path.split(QLatin1Char('/')))
        parts << QString::fromLatin1(QUrl::toPercentEncoding(part));
    return parts.join(QLatin1Char('/'));
}

// Ends the reply from the event loop: a cancel may arrive inside another coroutine.
void abortLater(QNetworkReply* reply) {
    QPointer<QNetworkReply> weak(reply);
    QMetaObject::invokeMethod(
        reply, [weak] { if (weak && weak->isRunning()) weak->abort(); }, Qt::QueuedConnection);
}

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const {
        if (reply) reply->deleteLater();
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

QCoro::Task<> finished(QNetworkReply* reply) {
    if (!reply->isFinished()) co_await qCoro(reply, &QNetworkReply::finished);
}

}  // namespace

struct ModelHubClient::Run {
    QString repository;
    QString revision;
    QString folder;
    QString canonicalRoot;
    ProgressHandler progress;
    Progress state;
    CancellationToken cancellation;  // fires on the caller's cancel and on the first failure

    void report() {
        if (progress) progress(state);
    }
};

ModelHubClient::ModelHubClient(QString cacheFolder, QUrl endpoint)
    : m_cacheFolder(QDir::cleanPath(std::move(cacheFolder))),
      m_endpoint(std::move(endpoint)),
      m_network(std::make_unique<QNetworkAccessManager>()) {
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

ModelHubClient::~ModelHubClient() = default;

bool ModelHubClient::isValidRepositoryId(const QString& id) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*/[A-Za-z0-9][A-Za-z0-9._-]*$"));
    return re.match(id).hasMatch() && !id.contains(QLatin1String(".."));
}

bool ModelHubClient::matches(const QString& path, const QStringList& patterns) {
    const QByteArray name = path.toUtf8();
    for (const QString& pattern : patterns)
        if (::fnmatch(pattern.toUtf8().constData(), name.constData(), 0) == 0) return true;
    return false;
}

bool ModelHubClient::isSafeRelativePath(const QString& path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || QDir::isAbsolutePath(path)) return false;
    if (path.contains(QChar(0))) return false;
    for (const QString& part : path.split(QLatin1Char('/')))
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) return false;
    return true;
}

QString ModelHubClient::snapshotFolder(const QString& repository, const QString& revision) const {
    return m_cacheFolder + QLatin1Char('/') + repository + QLatin1Char('/') + revision;
}

QCoro::Task<QList<ModelHubClient::FileEntry>> ModelHubClient::listFiles(QString repository, QString revision,
                                                                       CancellationToken cancellation) {
    if (!isValidRepositoryId(repository))
        throw ProviderError(QStringLiteral("invalid model repository id '%1'").arg(repository));
    if (!isValidRevision(revision))
        throw ProviderError(QStringLiteral("invalid model revision '%1'").arg(revision));
    if (cancellation.isCancelled()) throw CancelledError{};

    QUrl url(m_endpoint.toString(QUrl::StripTrailingSlash) + QStringLiteral("/api/models/") + repository +
             QStringLiteral("/revision/") + revision + QStringLiteral("?blobs=true"));
    QNetworkRequest request(url);
    request.setTransferTimeout(m_transferTimeoutMs);
    ReplyPtr reply(m_network->get(request));
    auto sub = cancellation.onCancel([r = reply.get()] { abortLater(r); });
    co_await finished(reply.get());
    if (cancellation.isCancelled()) throw CancelledError{};

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400)
        throw ProviderError(QStringLiteral("the model hub answered HTTP %1 for %2 at revision %3")
                                .arg(status)
                                .arg(repository, revision));
    if (reply->error() != QNetworkReply::NoError)
        throw ProviderError(QStringLiteral("could not reach the model hub: %1").arg(reply->errorString()));

    const nlohmann::json doc = JsonUtil::parse(reply->readAll());
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("siblings") || !doc["siblings"].is_array())
        throw ProviderError(tr2("the model hub sent an unreadable file list"));

    QList<FileEntry> files;
    for (const auto& sibling : doc["siblings"]) {
        const auto name = JsonUtil::string(sibling, "rfilename");
        if (!name) throw ProviderError(tr2("the model hub sent an unreadable file list"));
        std::optional<qint64> size = JsonUtil::integer(sibling, "size");
        if (!size && sibling.contains("lfs") && sibling["lfs"].is_object()) size = JsonUtil::integer(sibling["lfs"], "size");
        files.append({*name, size.value_or(-1)});
    }
    co_return files;
}

QCoro::Task<QString> ModelHubClient::snapshot(QString repository, QString revision, QStringList patterns,
                                              int maxParallel, ProgressHandler progress,
                                              CancellationToken cancellation) {
    const QList<FileEntry> listed = co_await listFiles(repository, revision, cancellation);

    Run run;
    run.repository = repository;
    run.revision = revision;
    run.progress = std::move(progress);
    QList<FileEntry> wanted;
    for (const FileEntry& entry : listed) {
        if (!matches(entry.path, patterns)) continue;
        // The listing comes from outside: a path that would land outside the snapshot folder is refused.
        if (!isSafeRelativePath(entry.path))
            throw ProviderError(QStringLiteral("the model hub listed a file outside the models folder: %1").arg(entry.path));
        if (entry.size < 0)
            throw ProviderError(QStringLiteral("the model hub listed no size for %1").arg(entry.path));
        wanted.append(entry);
        run.state.totalBytes += entry.size;
    }
    run.state.totalFiles = int(wanted.size());

    if (!AppFolders::ensureFolder(m_cacheFolder))
        throw ProviderError(QStringLiteral("could not create the models folder %1").arg(m_cacheFolder));
    run.canonicalRoot = QFileInfo(m_cacheFolder).canonicalFilePath();
    run.folder = snapshotFolder(repository, revision);
    if (!AppFolders::ensureFolder(run.folder) || !isInside(run.canonicalRoot, run.folder))
        throw ProviderError(QStringLiteral("could not create the model folder %1 inside the models folder").arg(run.folder));

    auto forward = cancellation.onCancel([inner = run.cancellation] { inner.cancel(); });
    std::exception_ptr failure;
    int next = 0;
    // One network manager per worker: a manager keeps at most six connections to one host.
    auto worker = [&]() -> QCoro::Task<> {
        QNetworkAccessManager network;
        network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        while (next < wanted.size() && !run.cancellation.isCancelled()) {
            const FileEntry entry = wanted[next++];
            try {
                co_await downloadFile(network, run, entry);
            } catch (...) {
                if (!failure) failure = std::current_exception();
                run.cancellation.cancel();
            }
        }
    };
    std::vector<QCoro::Task<>> workers;
    for (int i = 0; i < std::max(1, maxParallel); ++i) workers.push_back(worker());
    for (auto& w : workers) co_await w;

    if (cancellation.isCancelled()) throw CancelledError{};
    if (failure) std::rethrow_exception(failure);
    run.report();
    co_return QDir::cleanPath(run.folder);
}

QCoro::Task<> ModelHubClient::downloadFile(QNetworkAccessManager& network, Run& run, FileEntry entry) {
    const QString target = run.folder + QLatin1Char('/') + entry.path;
    const QString partial = target + QStringLiteral(".incomplete");
    const QString parent = QFileInfo(target).absolutePath();
    const auto outside = [&] {
        return ProviderError(QStringLiteral("the model file %1 leads outside the models folder").arg(entry.path));
    };

    if (!AppFolders::ensureFolder(parent) || !isInside(run.canonicalRoot, parent)) throw outside();
    // Anything that resolves elsewhere is not ours to write through; drop the link itself.
    for (const QString& path : {target, partial}) {
        const QFileInfo info(path);
        if (info.isSymLink()) {
            const bool escapes = !isInside(run.canonicalRoot, path);
            QFile::remove(path);
            if (escapes) throw outside();
        }
    }

    if (QFileInfo(target).isFile()) {
        if (QFileInfo(target).size() == entry.size) {
            run.state.completedBytes += entry.size;
            ++run.state.completedFiles;
            run.report();
            co_return;
        }
        QFile::remove(target);
    }

    for (int attempt = 0; attempt < 2; ++attempt) {
        if (run.cancellation.isCancelled()) throw CancelledError{};
        qint64 offset = QFileInfo(partial).isFile() ? QFileInfo(partial).size() : 0;
        if (offset > entry.size) {
            QFile::remove(partial);
            offset = 0;
        }
        if (offset < entry.size || entry.size == 0) {
            // Owner-only from the moment it exists, and never written through a link.
            const int fd = ::open(QFile::encodeName(partial).constData(),
                                  O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (offset > 0 ? O_APPEND : O_TRUNC), 0600);
            QFile file;
            if (fd < 0 || !file.open(fd, offset > 0 ? QIODevice::Append : QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
                const QString why = fd < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : file.errorString();
                if (fd >= 0) ::close(fd);
                throw ProviderError(QStringLiteral("could not write %1: %2").arg(entry.path, why));
            }
            run.state.completedBytes += offset;

            QNetworkRequest request(QUrl(m_endpoint.toString(QUrl::StripTrailingSlash) + QLatin1Char('/') + run.repository +
                                         QStringLiteral("/resolve/") + run.revision + QLatin1Char('/') +
                                         encodedPath(entry.path)));
            request.setTransferTimeout(m_transferTimeoutMs);
            if (offset > 0) request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + "-");
            ReplyPtr reply(network.get(request));
            auto sub = run.cancellation.onCancel([r = reply.get()] { abortLater(r); });

            std::optional<QString> problem;
            bool checked = false;
            bool writing = false;
            qint64 written = offset;
            auto drain = [&] {
                if (!checked) {
                    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                    if (status == 0) return;
                    checked = true;
                    if (status == 200) {
                        // The hub sent the whole file: start over.
                        run.state.completedBytes -= written;
                        written = 0;
                        file.resize(0);
                        file.seek(0);
                        writing = true;
                    } else if (status == 206) {
                        const QByteArray range = reply->rawHeader("Content-Range");
                        if (!range.startsWith("bytes " + QByteArray::number(offset) + "-")) {
                            problem = QStringLiteral("download of %1 failed: the model hub resumed at the wrong place").arg(entry.path);
                            reply->abort();
                            return;
                        }
                        writing = true;
                    }
                }
                if (!writing) return;
                const QByteArray chunk = reply->readAll();
                if (chunk.isEmpty()) return;
                if (written + chunk.size() > entry.size) {
                    problem = QStringLiteral("download of %1 is larger than the %2 bytes the model hub listed")
                                  .arg(entry.path)
                                  .arg(entry.size);
                    reply->abort();
                    return;
                }
                if (file.write(chunk) != chunk.size()) {
                    problem = QStringLiteral("could not write %1: %2").arg(entry.path, file.errorString());
                    reply->abort();
                    return;
                }
                written += chunk.size();
                run.state.completedBytes += chunk.size();
                run.report();
            };
            QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), drain);
            co_await finished(reply.get());
            if (!problem && !run.cancellation.isCancelled()) drain();
            file.close();

            if (run.cancellation.isCancelled()) throw CancelledError{};  // the partial file stays for a resume
            if (problem) {
                QFile::remove(partial);
                throw ProviderError(*problem);
            }
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status == 416 && attempt == 0) {
                // The partial file no longer fits what the hub has: fetch it again whole.
                run.state.completedBytes -= written;
                QFile::remove(partial);
                continue;
            }
            if (status >= 400 || reply->error() != QNetworkReply::NoError) {
                // Keep what arrived for a resume, but not an empty file.
                if (QFileInfo(partial).size() == 0) QFile::remove(partial);
            }
            if (status >= 400) throw ProviderError(QStringLiteral("download of %1 failed: HTTP %2").arg(entry.path).arg(status));
            if (reply->error() != QNetworkReply::NoError)
                throw ProviderError(QStringLiteral("download of %1 failed: %2").arg(entry.path, reply->errorString()));
        }

        const qint64 size = QFileInfo(partial).size();
        if (size != entry.size) {
            QFile::remove(partial);
            throw ProviderError(QStringLiteral("download of %1 has %2 bytes, but the model hub listed %3")
                                    .arg(entry.path)
                                    .arg(size)
                                    .arg(entry.size));
        }
        if (!QFile::rename(partial, target))
            throw ProviderError(QStringLiteral("could not write %1").arg(entry.path));
        ++run.state.completedFiles;
        run.report();
        co_return;
    }
    throw ProviderError(QStringLiteral("download of %1 failed: the model hub refused the resume").arg(entry.path));
}
