#pragma once

#include "platform/Log.h"

#include <QString>

// Small helpers shared by the project services' sources (not part of any public header).

namespace zelvora {

// Writes "DEBUG: " and the text as one log line.
inline void debug(const QString& text)
{
    logLine(QStringLiteral("DEBUG: ") + text);
}

// Hands a failure's message to a caller that asked for it.
inline void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace zelvora
