#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace zelvora {

// Decodes one audio stream of a media file with FFmpeg and hands the samples, converted to the
// requested layout, to a sink in chunks. Used for the silence check, the engine's WAV input and
// the encoding path of the audio extraction.
class AudioDecoder {
public:
    enum class SampleLayout {
        FloatInterleaved, // 32-bit float, channels interleaved
        FloatPlanar,      // 32-bit float, one plane per channel
        Int16Interleaved, // 16-bit signed, channels interleaved
    };

    struct OutputFormat {
        SampleLayout layout = SampleLayout::FloatInterleaved;
        int sampleRate = 0; // 0: the source's rate
        int channels = 0;   // 0: the source's channel count
    };

    // planes: one pointer for interleaved layouts, one per channel for planar; frames: samples
    // per channel. Return false to stop decoding early.
    using Sink = std::function<bool(const quint8* const* planes, int frames)>;

    AudioDecoder();
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // Opens `path` and selects the audio stream with the given index among the file's audio
    // streams (0 = the first). False with a reason in `error` when the file cannot be read or has
    // no such stream.
    bool open(const QString& path, int audioTrackIndex, QString* error);

    int audioTrackCount() const; // -1 when the file could not be read
    int sourceSampleRate() const;
    int sourceChannels() const;
    double durationSeconds() const; // 0 when unknown

    // Moves to `seconds` from the stream's start (the nearest packet at or before it), so that the
    // next `decode` continues from there. False with a reason when the file cannot seek.
    bool seek(double seconds, QString* error);

    // Decodes the stream from where it stands (the start, or the last `seek`) to its end, or
    // until the sink says stop or `cancel` is set. False with a reason when decoding fails.
    // `progress`, when given, receives the fraction decoded so far.
    bool decode(const OutputFormat& format, const Sink& sink, QString* error,
                const std::atomic_bool* cancel = nullptr, std::atomic<double>* progress = nullptr);

    // The rate and channel count of the converted output (after a successful `decode` started).
    int outputSampleRate() const;
    int outputChannels() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zelvora
