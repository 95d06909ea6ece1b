#pragma once

#include <QSet>
#include <QString>

namespace zelvora {

// Decides when the transcript pane asks its view model to bring up a track's failed job: only
// while the track has no transcript (a later success ends it) and only once per track for the
// life of the gate, so reopening the pane does not repeat an old failure.
class FailedJobAlertGate {
public:
    // Whether to check now; a yes also records the track.
    bool shouldCheck(const QString& projectID, int track, bool hasTranscript);
    // The process-wide gate the panes share.
    static FailedJobAlertGate& shared();

private:
    QSet<QString> m_checked;
};

} // namespace zelvora
