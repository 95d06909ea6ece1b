#pragma once

#include "platform/Log.h"

#include <QString>

namespace zelvora {

// The transcript store's log lines: "DEBUG: ", the kind's emoji, an optional tag, then the text.
inline void dbLog(const QString& text)
{
    logLine(QStringLiteral("DEBUG: ") + text);
}

} // namespace zelvora
