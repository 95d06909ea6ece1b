#pragma once

#include <QString>

#include <atomic>
#include <memory>

namespace zelvora {

// Writes one audio stream of a media file into an M4A (MPEG-4 audio, AAC) file with FFmpeg.
// An AAC stream is copied as it is (no re-encoding); any other format is decoded and encoded
// with FFmpeg's AAC encoder.
class AudioTrackExporter {
public:
    struct Result {
        bool success = false;
        bool cancelled = false;
        bool copiedWithoutEncoding = false;
        QString error; // why it failed, when it did
    };

    AudioTrackExporter();
    ~AudioTrackExporter();
    AudioTrackExporter(const AudioTrackExporter&) = delete;
    AudioTrackExporter& operator=(const AudioTrackExporter&) = delete;

    // Reads the media file's container once; false with a reason when it cannot be read.
    bool open(const QString& inputPath, QString* error);
    int audioTrackCount() const;
    int videoTrackCount() const;
    double durationSeconds() const;
    QString audioTrackDescription(int audioTrack) const; // "format=aac, language=eng"
    bool isAac(int audioTrack) const;
    // Exports one audio track of the open file (see the static form below).
    Result exportTrack(int audioTrack, const QString& outputPath, const std::atomic_bool* cancel = nullptr,
                       std::atomic<double>* progress = nullptr);

    // `audioTrack` counts the file's audio streams from 0. `progress` receives the fraction done
    // (0 to 1) while it runs; `cancel` stops it. On failure or cancellation the output file is
    // removed.
    static Result exportTrack(const QString& inputPath, int audioTrack, const QString& outputPath,
                              const std::atomic_bool* cancel = nullptr, std::atomic<double>* progress = nullptr);

    // Whether the given audio stream of a file is AAC (what decides copy or encode).
    static bool isAacTrack(const QString& inputPath, int audioTrack);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zelvora
