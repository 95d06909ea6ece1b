#include "transcript_store/ProjectIdCheck.h"

namespace zelvora {

bool isSafeProjectId(const QString& projectId)
{
    if (projectId.isEmpty() || projectId.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : projectId) {
        if (c == QLatin1Char('/') || c.unicode() == 0)
            return false;
    }
    return true;
}

} // namespace zelvora
