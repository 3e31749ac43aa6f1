// Quillory's script helper: runs script actions' JavaScript away from Quillory's own process,
// so a script that crashes the engine or eats memory ends only this process. Quillory starts
// it ahead of time with its resource limits already set and sends it framed requests on
// standard input; each request gets an engine of its own, made while the helper waited, and
// its answer goes to standard output. Quillory kills the helper should a run outlive the time
// limit, and closes its input when it is no longer needed.
#include "Actions/ScriptHelperProtocol.h"
#include "ScriptHelper/ScriptSandbox.h"

#include <QCoreApplication>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// The same one second the engine has always had; Quillory adds its grace on top.
constexpr auto kTimeLimit = std::chrono::milliseconds(1000);
// A request is a script and one copied text; anything larger is not from Quillory.
constexpr qsizetype kMaxRequestBytes = 64 << 20;
// A helper that has used this much processor time, or grown this large, ends after its answer,
// so its processor limit never cuts a later run short and one greedy run's memory is given back.
constexpr double kRetireAfterCpuSeconds = 1.0;
constexpr long kRetireAfterPeakKiB = 256 * 1024;

[[noreturn]] void outOfMemory() { _exit(ScriptHelperProtocol::kExitOutOfMemory); }

// Reads exactly `count` bytes; false at the end of the input.
bool readExactly(char* into, qsizetype count) {
    while (count > 0) {
        const ssize_t got = ::read(STDIN_FILENO, into, size_t(count));
        if (got == 0) return false;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        into += got;
        count -= got;
    }
    return true;
}

// The next request's bytes; nothing when Quillory closed the input.
std::optional<QByteArray> readRequest() {
    QByteArray header(ScriptHelperProtocol::kFrameHeaderBytes, Qt::Uninitialized);
    if (!readExactly(header.data(), header.size())) return std::nullopt;
    const qsizetype length = *ScriptHelperProtocol::frameLength(header);
    if (length > kMaxRequestBytes) _exit(ScriptHelperProtocol::kExitBadRequest);
    QByteArray bytes(length, Qt::Uninitialized);
    if (!readExactly(bytes.data(), length)) return std::nullopt;
    return bytes;
}

void writeAll(const QByteArray& bytes) {
    const char* at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t put = ::write(STDOUT_FILENO, at, size_t(left));
        if (put < 0) {
            if (errno == EINTR) continue;
            _exit(0);  // Quillory stopped listening
        }
        at += put;
        left -= put;
    }
}

bool shouldRetire() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return cpu > kRetireAfterCpuSeconds || usage.ru_maxrss > kRetireAfterPeakKiB;
}

ScriptHelperProtocol::Answer answer(ScriptSandbox& sandbox, const ScriptHelperProtocol::Request& request) {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!done.wait_for(lock, kTimeLimit, [&] { return finished; })) sandbox.interrupt();
    });
    ScriptHelperProtocol::Answer result = request.mode == ScriptHelperProtocol::Mode::probe
                                              ? sandbox.probe(request.source)
                                              : sandbox.run(request.source, request.input);
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    done.notify_all();
    watchdog.join();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    std::set_new_handler(outOfMemory);
    std::set_terminate([] {
        // An allocation that failed under the memory limit ends up here as std::bad_alloc.
        try {
            if (auto current = std::current_exception()) std::rethrow_exception(current);
        } catch (const std::bad_alloc&) {
            outOfMemory();
        } catch (...) {
        }
        std::abort();
    });
    QCoreApplication app(argc, argv);

    for (;;) {
        // A fresh engine for every request: nothing of one run survives into the next.
        auto sandbox = std::make_unique<ScriptSandbox>();
        const std::optional<QByteArray> bytes = readRequest();
        if (!bytes) break;
        const std::optional<ScriptHelperProtocol::Request> request = ScriptHelperProtocol::decodeRequest(*bytes);
        if (!request) _exit(ScriptHelperProtocol::kExitBadRequest);
        const ScriptHelperProtocol::Answer result = answer(*sandbox, *request);
        const bool last = shouldRetire();
        writeAll(ScriptHelperProtocol::frame(ScriptHelperProtocol::encodeAnswer(result.status, result.text, last)));
        if (last) break;
    }
    // Skipping the engine's teardown keeps the end quick; there is nothing to save.
    _exit(0);
}
