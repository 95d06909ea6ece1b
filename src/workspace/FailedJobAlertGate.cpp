/*
 * Records each project-and-track pair once, keyed as the project ID, a newline and the track
 * number, in one static instance that every caller of `shared()` uses.
 */
#include "workspace/FailedJobAlertGate.h"

namespace zelvora {

bool FailedJobAlertGate::shouldCheck(const QString& projectID, int track, bool hasTranscript)
{
    if (hasTranscript)
        return false;
    const QString key = projectID + QLatin1Char('\n') + QString::number(track);
    if (m_checked.contains(key))
        return false;
    m_checked.insert(key);
    return true;
}

FailedJobAlertGate& FailedJobAlertGate::shared()
{
    static FailedJobAlertGate gate;
    return gate;
}

} // namespace zelvora
