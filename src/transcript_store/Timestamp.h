#pragma once

#include <QString>

namespace zelvora {

// Display text of a time in seconds, to the nearest whole second (halves away from zero):
// "mm:ss" below one hour, "h:mm:ss" from one hour on (no limit on the hours).
// A time that is not finite, negative, or too large for a 64-bit whole number of seconds
// shows as "00:00". The time is always taken as seconds, whatever its size.
QString formatTimestamp(double seconds);

// Seconds of a stamp "h:mm:ss" or "mm:ss" (square brackets anywhere are ignored). Each piece
// must be a whole C-locale number with nothing around it and finite. Anything else,
// a bare number of seconds included, gives 0.
double parseTimestamp(const QString& text);

} // namespace zelvora
