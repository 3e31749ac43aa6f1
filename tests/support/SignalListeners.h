#pragma once

#include <QMetaMethod>
#include <QObject>

namespace testing_support {

// Whether anything is connected to a sender's signal: a road that forgot to wire a request
// leaves the control silent, which the request's own effect would only show later.
template <typename Signal>
bool hasListener(const QObject& sender, Signal signal) {
    // QObject keeps the question protected; a derived name makes it reachable on any sender.
    struct Peek : QObject {
        using QObject::isSignalConnected;
    };
    return (sender.*(&Peek::isSignalConnected))(QMetaMethod::fromSignal(signal));
}

}  // namespace testing_support
