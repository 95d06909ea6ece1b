#pragma once

#include <QStringList>

namespace zelvora {

// The transcription engine and its view models as the project-switch reset sees them. They live
// in later layers; the composition root sets an implementation on the application state.
//
// Keys are resume records: "active_transcription_" followed by the job key (project id, "_",
// track number).
class TranscriptionResetTarget {
public:
    virtual ~TranscriptionResetTarget() = default;
    // Job keys of the transcriptions the engine is running right now.
    virtual QStringList runningJobKeys() const = 0;
    // Empties the engine's status and running-job tables, except for the given running jobs.
    virtual void resetServiceState(const QStringList& keepJobKeys) = 0;
    // Resets every registered transcription view model; those whose resume record is in
    // `preserveKeys` keep their running job.
    virtual void resetAllViewModels(const QStringList& preserveKeys) = 0;
    // Removes the resume records of jobs that are stuck, keeping those in `keepKeys`.
    virtual void cleanUpStuckJobs(const QStringList& keepKeys) = 0;
};

} // namespace zelvora
