#pragma once

#include "Base/ProductInfo.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QLocalServer;

// One Quillory per user session. The first start listens on a local socket named after the
// program's identifier (the socket lives in the user's runtime folder, reachable only by the
// user); a later start hands its opened links and files to it and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static inline const QString kDefaultKey = QString::fromLatin1(ProductInfo::kProgramID);

    explicit SingleInstance(QString key = kDefaultKey, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the running instance. False when another one answered:
    // `urls` were handed to it (the caller exits then).
    bool claimOrHandOff(const QList<QUrl>& urls, int timeoutMs = 2000);

    // Reads the program's arguments as links and files (a path becomes a file URL).
    static QList<QUrl> urlsFromArguments(const QStringList& arguments);

Q_SIGNALS:
    // Links and files that a later start handed over.
    void urlsHandedOver(const QList<QUrl>& urls);

private:
    void readConnection();

    QString m_key;
    std::unique_ptr<QLocalServer> m_server;
};
