#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bridge_test {

// A loopback HTTP server of the test's own on a thread: records each request's bytes and
// answers with the reply the test set.
class ScriptedServer {
public:
    ScriptedServer() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 16);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~ScriptedServer() {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    int port() const { return m_port; }
    void setReply(std::string reply) {
        std::lock_guard lock(m_mutex);
        m_reply = std::move(reply);
    }
    static std::string reply(int status, const std::string& body, const std::string& type = "application/json") {
        return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + type +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }
    std::vector<std::string> requests() {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void serve() {
        while (!m_stop) {
            const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            std::string buffer;
            char chunk[4096];
            for (;;) {
                const size_t end = buffer.find("\r\n\r\n");
                if (end != std::string::npos) {
                    const size_t at = buffer.find("Content-Length: ");
                    const size_t length = at == std::string::npos ? 0 : std::stoul(buffer.substr(at + 16));
                    if (buffer.size() >= end + 4 + length) break;
                }
                const ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
                if (n <= 0) break;
                buffer.append(chunk, size_t(n));
            }
            std::string answer;
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(buffer);
                answer = m_reply;
            }
            ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    }

    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::string m_reply = reply(200, R"({"jsonrpc":"2.0","id":1,"result":{}})");
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

// A session bus of the test's own whose one service records each start in a marker file.
class PrivateBus {
public:
    explicit PrivateBus(const QString& serviceName) {
        const QString services = m_dir.filePath("services");
        QDir().mkpath(services);
        m_marker = m_dir.filePath("starts");
        QFile service(services + "/" + serviceName + ".service");
        service.open(QIODevice::WriteOnly);
        service.write(QStringLiteral("[D-BUS Service]\nName=%1\nExec=/bin/sh -c 'echo started >> %2'\n")
                          .arg(serviceName, m_marker)
                          .toUtf8());
        service.close();
        QFile config(m_dir.filePath("bus.conf"));
        config.open(QIODevice::WriteOnly);
        config.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                    "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                    "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                    "<servicedir>%2</servicedir><limit name=\"service_start_timeout\">1000</limit><policy context=\"default\">"
                                    "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                    "<allow own=\"*\"/></policy></busconfig>\n")
                         .arg(m_dir.path(), services)
                         .toUtf8());
        config.close();
        m_daemon.start("dbus-daemon", {"--config-file=" + m_dir.filePath("bus.conf"), "--nofork", "--print-address=1"});
        if (m_daemon.waitForStarted(5000) && m_daemon.waitForReadyRead(10000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    QString address() const { return m_address; }
    QString folder() const { return m_dir.path(); }
    int starts() const {
        QFile f(m_marker);
        if (!f.open(QIODevice::ReadOnly)) return 0;
        return int(f.readAll().count("started"));
    }

private:
    QTemporaryDir m_dir;
    QString m_marker;
    QProcess m_daemon;
    QString m_address;
};

}  // namespace bridge_test
