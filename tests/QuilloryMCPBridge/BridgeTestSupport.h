#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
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
    // Answers as soon as a request's head has come and closes without reading its body, as a
    // server refusing a request too large does.
    void setAnswerBeforeBody(bool early) { m_answerBeforeBody = early; }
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
                    if (m_answerBeforeBody) break;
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
    std::atomic<bool> m_answerBeforeBody{false};
    std::mutex m_mutex;
    std::string m_reply = reply(200, R"({"jsonrpc":"2.0","id":1,"result":{}})");
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

// The built bridge on two pipes of the test's own, fed as much as the test likes, with its
// peak resident size readable while it runs.
class PipedBridge {
public:
    PipedBridge(const std::string& program, const std::vector<std::string>& environment) {
        std::signal(SIGPIPE, SIG_IGN);  // a bridge that died shows as a failed write
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
        std::vector<char*> envp;
        for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~PipedBridge() {
        closeInput();
        if (m_out >= 0) ::close(m_out);
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool started() const { return m_pid > 0; }
    bool write(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_in, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }
    void closeInput() {
        if (m_in >= 0) ::close(m_in);
        m_in = -1;
    }
    // Output lines until the count has come or the output ends; at most a minute between bytes.
    std::vector<std::string> readLines(size_t count) {
        while (size_t(std::count(m_pending.begin(), m_pending.end(), '\n')) < count && readMore()) {
        }
        std::vector<std::string> lines;
        size_t newline;
        while (lines.size() < count && (newline = m_pending.find('\n')) != std::string::npos) {
            lines.push_back(m_pending.substr(0, newline));
            m_pending.erase(0, newline + 1);
        }
        return lines;
    }
    // The most it has held in memory so far, in KiB ("VmHWM"); -1 when it cannot be read.
    long peakResidentKiB() const {
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        std::string word;
        while (status >> word)
            if (word == "VmHWM:") {
                long kib = -1;
                status >> kib;
                return kib;
            }
        return -1;
    }
    // Its exit status once its output has ended (what it wrote stays for readLines); -1 when
    // it did not exit normally.
    int wait() {
        while (readMore()) {
        }
        int status = 0;
        if (::waitpid(m_pid, &status, 0) != m_pid) return -1;
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string rest() const { return m_pending; }

private:
    bool readMore() {
        pollfd p{m_out, POLLIN, 0};
        if (::poll(&p, 1, 60000) <= 0) return false;
        char chunk[4096];
        const ssize_t n = ::read(m_out, chunk, sizeof chunk);
        if (n <= 0) return false;
        m_pending.append(chunk, size_t(n));
        return true;
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_pending;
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
