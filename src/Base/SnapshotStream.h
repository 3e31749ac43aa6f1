#pragma once

#include <QString>

#include <qcoro/qcoroasyncgenerator.h>

// An engine's output as a stream of "whole output so far" snapshots. The stream ends
// normally, or by throwing the producer's error from the consumer's next step. When the
// consumer stops iterating and drops the stream, the producer's coroutine is destroyed:
// leaving the loop cancels the work.
using SnapshotStream = QCoro::AsyncGenerator<QString>;
