#pragma once

#include <QDateTime>
#include <QString>

// The dated name a saved file falls back on: plain enough for every room that saves files.
namespace FileNamer {

// "Clip 2025-03-07 at 14.05.09" (local time).
QString datedBase(const QString& prefix, const QDateTime& at);

}  // namespace FileNamer
