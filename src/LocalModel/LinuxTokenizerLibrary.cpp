#include "LocalModel/LinuxTokenizerLibrary.h"

#include "LocalModel/BpeTokenizer.h"
#include "Base/PoolTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Well past any real tokenizer's files; a bigger one is not a tokenizer.
constexpr qint64 kMaxFileBytes = 512LL * 1024 * 1024;

// The file's bytes; nullopt when it does not exist.
std::optional<QByteArray> readFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return std::nullopt;
    if (!info.isFile()) throw TokenizerError(QStringLiteral("the model's %1 is not a file").arg(info.fileName()));
    if (info.size() > kMaxFileBytes) throw TokenizerError(QStringLiteral("the model's %1 is too large").arg(info.fileName()));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TokenizerError(QStringLiteral("the model's %1 cannot be read: %2").arg(info.fileName(), file.errorString()));
    return file.readAll();
}

std::shared_ptr<ModelTokenizer> buildNow(const QString& folder, bool strict) {
    const QDir dir(folder);
    BpeTokenizer::Files files;
    auto json = readFile(dir.filePath(QStringLiteral("tokenizer.json")));
    if (!json) throw TokenizerError(QStringLiteral("the model folder has no tokenizer.json"));
    files.tokenizerJson = std::move(*json);
    files.tokenizerConfig = readFile(dir.filePath(QStringLiteral("tokenizer_config.json"))).value_or(QByteArray());
    if (auto jinja = readFile(dir.filePath(QStringLiteral("chat_template.jinja")))) files.chatTemplate = QString::fromUtf8(*jinja);
    return BpeTokenizer::load(files, strict);
}

}  // namespace

QCoro::Task<std::shared_ptr<ModelTokenizer>> LinuxTokenizerLibrary::build(QString modelFolder, bool strict) {
    // The lambda and the task are locals: this compiler mishandles temporaries inside co_await.
    auto work = [modelFolder, strict] { return buildNow(modelFolder, strict); };
    QCoro::Task<std::shared_ptr<ModelTokenizer>> task = onPool(std::move(work));
    std::shared_ptr<ModelTokenizer> tokenizer = co_await std::move(task);
    co_return tokenizer;
}
