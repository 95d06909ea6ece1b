/*
 * Holds a job's state as a kind plus two payloads: a progress fraction used by processing, and an
 * error text used by failed. The factories set only the field their kind uses. A
 * default-constructed status is queued, with progress 0 and empty text.
 */
#include "queue/JobStatus.h"

#include <algorithm>
#include <cmath>

namespace zelvora {

// Stores the progress as given, unclamped; readers go through clampedProgress or progressPercent.
JobStatus JobStatus::processing(double progress)
{
    JobStatus status;
    status.m_kind = Kind::processing;
    status.m_progress = progress;
    return status;
}

JobStatus JobStatus::failed(const QString& error)
{
    JobStatus status;
    status.m_kind = Kind::failed;
    status.m_error = error;
    return status;
}

JobStatus JobStatus::queued()
{
    return JobStatus();
}

JobStatus JobStatus::completed()
{
    JobStatus status;
    status.m_kind = Kind::completed;
    return status;
}

double JobStatus::clampedProgress() const
{
    // NaN and infinities are caught first, because std::clamp of NaN returns NaN.
    if (!std::isfinite(m_progress))
        return 0.0;
    return std::clamp(m_progress, 0.0, 1.0);
}

int JobStatus::progressPercent() const
{
    if (!std::isfinite(m_progress))
        return 0;
    const double percent = std::clamp(m_progress * 100.0, 0.0, 100.0);
    // For example, 0.999 gives 99.9, which truncates to 99, and 1.5 gives 150, which clamps to
    // 100.
    return static_cast<int>(std::trunc(percent));
}

QString JobStatus::toString() const
{
    switch (m_kind) {
    case Kind::processing:
        return QStringLiteral("processing(progress: %1)").arg(m_progress);
    case Kind::failed:
        return QStringLiteral("failed(error: \"%1\")").arg(m_error);
    case Kind::queued:
        return QStringLiteral("queued");
    case Kind::completed:
        return QStringLiteral("completed");
    }
    // Reached only for a kind value outside the enumerators.
    return {};
}

// Only the field the kind uses is compared. Processing compares progress exactly, so 0.5 and
// 0.5000001 differ. Failed compares text, and queued and completed compare by kind alone.
bool operator==(const JobStatus& a, const JobStatus& b)
{
    if (a.m_kind != b.m_kind)
        return false;
    switch (a.m_kind) {
    case JobStatus::Kind::processing:
        return a.m_progress == b.m_progress;
    case JobStatus::Kind::failed:
        return a.m_error == b.m_error;
    default:
        return true;
    }
}

} // namespace zelvora
