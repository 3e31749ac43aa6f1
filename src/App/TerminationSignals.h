#pragma once

#include <functional>

class QObject;

// SIGTERM, SIGINT and SIGHUP end the event loop the ordinary way, so everything that runs at
// quit (the history's last save) runs on a kill by the session or a Ctrl+C too.
namespace TerminationSignals {

// Call once, after the application object exists.
void quitApplicationOnSignal();

// How the display tells that a connection to it broke: `watch` has its callback run on the main
// thread, once, when one of ours breaks; `report` says so from any thread.
struct DisplayLossWatch {
    std::function<void(QObject* context, std::function<void()> onLost)> watch;
    std::function<void()> report;
};

// When the display connection breaks (ours, or Qt's own), `save` runs on the main thread, one
// line is logged, and the process ends with status 1: nothing can be shown any more, and
// tearing down what still holds the dead connection is what would crash. Call once, after
// the application object exists.
void quitOnDisplayLoss(DisplayLossWatch display, std::function<void()> save);

// Call once the last save at quit is done: whatever still waits then (a service that never
// answers, a thread that never ends) cannot keep the process for more than `seconds`.
void endWithin(double seconds);

}  // namespace TerminationSignals
