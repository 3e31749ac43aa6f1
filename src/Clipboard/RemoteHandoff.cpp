#include "Clipboard/RemoteHandoff.h"

RemoteHandoff::Decision RemoteHandoff::decide(const Probe& probe) {
    if (!probe.markerPresent) {
        *this = RemoteHandoff();
        return Decision::ignore();
    }
    if (probe.text && !probe.text->isEmpty()) {
        readAttempts = 0;
        pendingChangeCount.reset();
        Decision result = Decision::deliver();
        if (lastText == probe.text && lastChangeCount && *lastChangeCount == probe.changeCount) {
            result = Decision::duplicate();
        } else {
            lastText = probe.text;
        }
        lastChangeCount = probe.changeCountAfterRead;
        return result;
    }
    int count = 0;
    if (!pendingChangeCount || *pendingChangeCount != probe.changeCount) {
        pendingChangeCount = probe.changeCount;
    } else {
        count = readAttempts;
        if (count > kMaxAttempts - 1) return Decision::ignore();
    }
    readAttempts = count + 1;
    return readAttempts == kMaxAttempts ? Decision::gaveUp(kMaxAttempts) : Decision::waiting(readAttempts);
}
