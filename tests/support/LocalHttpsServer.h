#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpServer>
#include <QTemporaryDir>

// An HTTPS server of the test's own on 127.0.0.1, with a self-signed certificate made at
// start-up by the openssl tool. It records each request and answers as the test says.
class LocalHttpsServer final : public QTcpServer {
public:
    enum class Answer { status, stall, notHTTP };

    struct Request {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers;  // names in lower case
        QByteArray body;
    };

    LocalHttpsServer();

    // False (with the reason in error()) when no certificate could be made or no port opened.
    bool start();
    QString error() const { return m_error; }
    QString url(const QString& path = QStringLiteral("/hook")) const;
    // A client configuration that trusts this server's certificate and nothing else.
    QSslConfiguration clientConfiguration() const;

    Answer answer = Answer::status;
    int status = 200;
    QList<Request> requests;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QTemporaryDir m_dir;
    QSslCertificate m_certificate;
    QSslKey m_key;
    QString m_error;
};
