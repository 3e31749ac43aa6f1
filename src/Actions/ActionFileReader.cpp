#include "Actions/ActionFileReader.h"

#include "Actions/ActionShare.h"
#include "Base/AtomicFile.h"

#include <QStringDecoder>

std::optional<SharedAction> ActionFileReader::read(const QString& path) {
    bool ok = false;
    const QByteArray bytes = AtomicFile::readRegular(path, kMaxBytes - 1, &ok);
    if (!ok) return std::nullopt;
    if (auto action = ActionShare::decode(bytes)) return action;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError()) return std::nullopt;
    return ActionShare::parse(text);
}
