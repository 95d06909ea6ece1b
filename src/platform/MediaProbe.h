#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace zelvora {

// Facts about a media file read with FFmpeg's demuxer (no decoding): duration, audio streams,
// file size. Safe to call from any thread.
class MediaProbe {
public:
    struct AudioStream {
        int trackNumber = 0;   // position among the file's audio streams, from 0
        int streamIndex = 0;   // index among all the container's streams
        QString codecName;     // e.g. "aac"; empty when unknown
        int channels = 0;
        int sampleRate = 0;
        QString language;      // the stream's "language" tag, if any
        QString title;         // the stream's "title" tag, if any
        std::optional<double> duration; // seconds, when the container gives a finite one
    };

    struct Result {
        bool ok = false;
        QString error;                   // a sentence for the user when !ok
        qint64 fileSize = -1;            // bytes; -1 when the file's size cannot be read
        std::optional<double> duration;  // seconds, only when finite and known
        bool hasVideo = false;
        QList<AudioStream> audioStreams;
        int audioStreamCount() const { return static_cast<int>(audioStreams.size()); }
    };

    static Result probe(const QString& path);
};

} // namespace zelvora
