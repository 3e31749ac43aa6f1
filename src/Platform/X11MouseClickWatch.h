#pragma once

#include "Platform/MouseClickWatch.h"
#include "Platform/X11RecordSession.h"

#include <QObject>

#include <map>
#include <optional>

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
    bool isRecording() const { return m_session.isRecording(); }

    // Maps an X button number to the button it means; NoButton for the wheel (4 to 7).
    static Qt::MouseButton buttonFor(unsigned xButton);

private:
    class HeldWatch;
    bool startRecording();
    void stopRecording();
    void deliver(const MouseClick& click, quint32 pressedAt);
    std::optional<quint32> serverTime();  // the display server's clock now; none without a display
    void release(int id);

    struct Held {
        Handler handler;
        std::optional<quint32> startedAt;  // the server's time when the watch began
    };
    X11RecordSession m_session;
    _XDisplay* m_clock = nullptr;  // asks the server its time
    unsigned long m_clockWindow = 0;
    unsigned long m_clockAtom = 0;
    std::map<int, Held> m_handlers;
    int m_nextId = 1;
    QObject m_mainThreadInbox;  // queued deliveries die with the watcher
};
