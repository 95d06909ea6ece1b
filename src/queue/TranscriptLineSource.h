#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

namespace zelvora {

// Where the key-moments job reads a track's transcript: the transcript manager's display lines
// (text and start time in seconds, in time order) and the transcript store's raw text. Filled in
// at composition time; an empty hook answers "none". Both may be called off the GUI thread.
struct TranscriptLineSource {
    using DisplayLines = QList<QPair<QString, double>>;

    std::function<std::optional<DisplayLines>(const QString& projectID, int track)> getFormattedTranscript;
    std::function<std::optional<QString>(const QString& projectID, int track)> getRawTranscript;
};

} // namespace zelvora
