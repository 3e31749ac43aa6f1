#pragma once

#include "Platform/MouseClickWatch.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

struct _XDisplay;

// Mouse-downs on X11, observed through the RECORD extension on a connection and a thread of
// their own while at least one watch is held; each is handed to the main thread.
class X11MouseClickWatch final : public MouseClickWatch {
public:
    X11MouseClickWatch();
    ~X11MouseClickWatch() override;
    X11MouseClickWatch(const X11MouseClickWatch&) = delete;
    X11MouseClickWatch& operator=(const X11MouseClickWatch&) = delete;

    bool isAvailable() const override;
    std::unique_ptr<Watch> watch(Handler handler) override;

    // Whether the server is sending clicks now (recording starts shortly after the first watch).
    bool isRecording() const { return m_recording; }

    // Maps an X button number to the button it means; NoButton for the wheel (4 to 7).
    static Qt::MouseButton buttonFor(unsigned xButton);

private:
    class HeldWatch;
    bool startRecording();
    void stopRecording();
    void recordLoop(unsigned long context);
    void deliver(const MouseClick& click);
    void release(int id);

    _XDisplay* m_control = nullptr;  // the record context's control connection (main thread)
    unsigned long m_context = 0;
    std::thread m_thread;
    std::atomic<bool> m_recording{false};
    std::mutex m_startMutex;
    std::condition_variable m_started;
    bool m_startFinished = false;
    std::map<int, Handler> m_handlers;
    int m_nextId = 1;
    QObject m_mainThreadInbox;  // queued deliveries die with the watcher
};
