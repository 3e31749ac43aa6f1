#pragma once

#include "Platform/MouseClickWatch.h"
#include "Platform/X11RecordSession.h"

#include <QObject>

#include <map>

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
    void deliver(const MouseClick& click);
    void release(int id);

    X11RecordSession m_session;
    std::map<int, Handler> m_handlers;
    int m_nextId = 1;
    QObject m_mainThreadInbox;  // queued deliveries die with the watcher
};
