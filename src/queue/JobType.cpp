/*
 * Maps the three job types to their raw names and back. fromRawValue compares the input with
 * rawValue of each type in turn, so the two directions cannot disagree.
 */
#include "queue/JobType.h"

namespace zelvora {

QString JobType::rawValue() const
{
    switch (m_value) {
    case transcription:
        return QStringLiteral("Transcription");
    case keyMoments:
        return QStringLiteral("Key Moments");
    case localTranscription:
        return QStringLiteral("Local Transcription");
    }
    return {};
}

std::optional<JobType> JobType::fromRawValue(const QString& rawValue)
{
    for (Value value : {transcription, keyMoments, localTranscription}) {
        if (JobType(value).rawValue() == rawValue)
            return JobType(value);
    }
    return std::nullopt;
}

} // namespace zelvora
