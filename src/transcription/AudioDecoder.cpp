/*
 * Opens a media file with FFmpeg, picks one audio stream by its position among the audio streams,
 * and decodes it packet by packet into a resampler. The resampler converts to the caller's layout,
 * rate and channel count before each chunk goes to a sink. open must succeed before seek or
 * decode. A seek followed by decode continues from the new place, and each decode builds a new
 * resampler from the format passed to it. Errors come back as false plus a text; a stop asked for
 * by the sink or the cancel flag counts as success.
 */
#include "transcription/AudioDecoder.h"

#include "transcription/FFmpegSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <QFile>

#include <algorithm>
#include <vector>

namespace zelvora {

struct AudioDecoder::Private {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    int streamIndex = -1;
    int audioTrackCount = -1; // -1 until the file has been read
    int outRate = 0;
    int outChannels = 0;

    // The FFmpeg free functions accept null pointers, so a decoder whose open failed part way
    // tears down the same way as a fully opened one.
    ~Private()
    {
        swr_free(&swr);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

AudioDecoder::AudioDecoder()
    : d(std::make_unique<Private>())
{
}

AudioDecoder::~AudioDecoder() = default;

bool AudioDecoder::open(const QString& path, int audioTrackIndex, QString* error)
{
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    quietFFmpegLogging();
    if (!QFile::exists(path))
        return fail(QStringLiteral("File not found: %1").arg(path));
    const QByteArray encoded = QFile::encodeName(path);
    int rc = avformat_open_input(&d->format, encoded.constData(), nullptr, nullptr);
    if (rc < 0)
        return fail(QStringLiteral("Cannot open %1: %2").arg(path, ffmpegErrorText(rc)));
    rc = avformat_find_stream_info(d->format, nullptr);
    if (rc < 0)
        return fail(QStringLiteral("Cannot read the streams of %1: %2").arg(path, ffmpegErrorText(rc)));

    // Counts only audio streams, so audioTrackIndex is a position among them: with streams video,
    // audio, audio, index 1 selects stream 2. The loop always runs to the end, so the full count
    // is known even when the index matches early.
    int seen = 0;
    for (unsigned i = 0; i < d->format->nb_streams; ++i) {
        if (d->format->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        if (seen == audioTrackIndex)
            d->streamIndex = static_cast<int>(i);
        ++seen;
    }
    // Set before the index check, so a caller can tell a missing track (count > 0) from a file
    // without audio (0); a file that fails to open keeps -1.
    d->audioTrackCount = seen;
    if (d->streamIndex < 0)
        return fail(seen == 0 ? QStringLiteral("No audio track found")
                              : QStringLiteral("No audio track %1 (the file has %2)").arg(audioTrackIndex).arg(seen));
    // Tells the demuxer to drop every other stream's packets, so reading spends little on video or
    // other tracks.
    for (unsigned i = 0; i < d->format->nb_streams; ++i) {
        if (static_cast<int>(i) != d->streamIndex)
            d->format->streams[i]->discard = AVDISCARD_ALL;
    }

    const AVCodecParameters* par = d->format->streams[d->streamIndex]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (!decoder)
        return fail(QStringLiteral("No decoder for the audio format of %1").arg(path));
    d->codec = avcodec_alloc_context3(decoder);
    if (!d->codec)
        return fail(QStringLiteral("Out of memory"));
    rc = avcodec_parameters_to_context(d->codec, par);
    if (rc >= 0)
        rc = avcodec_open2(d->codec, decoder, nullptr);
    if (rc < 0)
        return fail(QStringLiteral("Cannot open the audio decoder: %1").arg(ffmpegErrorText(rc)));
    // A layout with unspecified order or no channels is replaced by the default layout for its
    // channel count, or by mono when the count is unknown, so the resampler set up in decode gets
    // a usable input layout.
    if (d->codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || d->codec->ch_layout.nb_channels <= 0) {
        const int channels = d->codec->ch_layout.nb_channels > 0 ? d->codec->ch_layout.nb_channels : 1;
        av_channel_layout_uninit(&d->codec->ch_layout);
        av_channel_layout_default(&d->codec->ch_layout, channels);
    }
    return true;
}

int AudioDecoder::audioTrackCount() const { return d->audioTrackCount; }
int AudioDecoder::sourceSampleRate() const { return d->codec ? d->codec->sample_rate : 0; }
int AudioDecoder::sourceChannels() const { return d->codec ? d->codec->ch_layout.nb_channels : 0; }
int AudioDecoder::outputSampleRate() const { return d->outRate; }
int AudioDecoder::outputChannels() const { return d->outChannels; }

// Prefers the stream's own duration in its time base (441000 ticks at 1/44100 is 10 s). Otherwise
// it uses the container's duration in AV_TIME_BASE units (microseconds). The result is 0 when
// neither is known or nothing is open.
double AudioDecoder::durationSeconds() const
{
    if (!d->format)
        return 0.0;
    const AVStream* stream = d->streamIndex >= 0 ? d->format->streams[d->streamIndex] : nullptr;
    if (stream && stream->duration > 0)
        return stream->duration * av_q2d(stream->time_base);
    if (d->format->duration > 0)
        return d->format->duration / static_cast<double>(AV_TIME_BASE);
    return 0.0;
}

bool AudioDecoder::seek(double seconds, QString* error)
{
    if (!d->codec) {
        if (error)
            *error = QStringLiteral("No audio stream is open");
        return false;
    }
    const AVStream* stream = d->format->streams[d->streamIndex];
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    // The target is in stream time-base ticks, offset by the stream's start time, and negative
    // seconds clamp to the start. For example, 2.5 s at 1/44100 with start 0 gives 110250, and
    // AVSEEK_FLAG_BACKWARD lands on a seek point at or before it.
    const int64_t target = start + static_cast<int64_t>(std::max(seconds, 0.0) / av_q2d(stream->time_base));
    const int rc = av_seek_frame(d->format, d->streamIndex, target, AVSEEK_FLAG_BACKWARD);
    if (rc < 0) {
        if (error)
            *error = QStringLiteral("Cannot seek in the audio: %1").arg(ffmpegErrorText(rc));
        return false;
    }
    // Nothing decoded before the jump may leak into what comes after it.
    avcodec_flush_buffers(d->codec);
    return true;
}

bool AudioDecoder::decode(const OutputFormat& format, const Sink& sink, QString* error, const std::atomic_bool* cancel,
                          std::atomic<double>* progress)
{
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (!d->codec)
        return fail(QStringLiteral("No audio stream is open"));

    AVSampleFormat outFormat = AV_SAMPLE_FMT_FLT;
    bool planar = false;
    int bytesPerSample = 4;
    switch (format.layout) {
    case SampleLayout::FloatInterleaved:
        break;
    case SampleLayout::FloatPlanar:
        outFormat = AV_SAMPLE_FMT_FLTP;
        planar = true;
        break;
    case SampleLayout::Int16Interleaved:
        outFormat = AV_SAMPLE_FMT_S16;
        bytesPerSample = 2;
        break;
    }
    // Zero in the OutputFormat keeps the source's rate or channel count; a source without either
    // cannot be converted.
    d->outRate = format.sampleRate > 0 ? format.sampleRate : d->codec->sample_rate;
    d->outChannels = format.channels > 0 ? format.channels : d->codec->ch_layout.nb_channels;
    if (d->outRate <= 0 || d->outChannels <= 0)
        return fail(QStringLiteral("The audio stream has no usable sample rate or channel count"));

    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, d->outChannels);
    swr_free(&d->swr); // a fresh converter for every pass (nothing held over from before a seek)
    int rc = swr_alloc_set_opts2(&d->swr, &outLayout, outFormat, d->outRate, &d->codec->ch_layout,
                                 d->codec->sample_fmt, d->codec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    if (rc >= 0)
        rc = swr_init(d->swr);
    if (rc < 0)
        return fail(QStringLiteral("Cannot convert the audio: %1").arg(ffmpegErrorText(rc)));

    const AVStream* stream = d->format->streams[d->streamIndex];
    const double duration = durationSeconds();
    const double startTime = stream->start_time != AV_NOPTS_VALUE ? stream->start_time * av_q2d(stream->time_base) : 0.0;

    std::vector<quint8> buffer;
    std::vector<quint8*> planes(static_cast<size_t>(planar ? d->outChannels : 1));
    bool stopped = false;

    // Converts one decoded frame, or with null input whatever the resampler still holds, into the
    // reused buffer and hands it to the sink. It returns false on a conversion error or when the
    // sink declines; only the sink's refusal sets stopped.
    auto deliver = [&](const quint8** input, int inputSamples) -> bool {
        const int capacity = swr_get_out_samples(d->swr, inputSamples);
        if (capacity <= 0)
            return true;
        // Interleaved output packs all channels into one plane, while planar output gives each
        // channel its own. For example, 1024 output samples of stereo float need one 8192-byte
        // plane interleaved, or two 4096-byte planes planar.
        const size_t planeBytes = static_cast<size_t>(capacity) * bytesPerSample * (planar ? 1 : d->outChannels);
        buffer.resize(planeBytes * planes.size());
        for (size_t c = 0; c < planes.size(); ++c)
            planes[c] = buffer.data() + c * planeBytes;
        const int converted = swr_convert(d->swr, planes.data(), capacity, input, inputSamples);
        if (converted < 0)
            return false;
        if (converted > 0 && !sink(planes.data(), converted)) {
            stopped = true;
            return false;
        }
        return true;
    };

    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    QString failure;
    // Pulls every frame the decoder has ready; EAGAIN (needs more input) and EOF both end the
    // drain without error.
    auto drainDecoder = [&]() -> bool {
        while (true) {
            const int r = avcodec_receive_frame(d->codec, frame);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0) {
                failure = QStringLiteral("Audio decoding failed: %1").arg(ffmpegErrorText(r));
                return false;
            }
            if (progress && duration > 0 && frame->best_effort_timestamp != AV_NOPTS_VALUE) {
                // Progress is the frame's time from the stream start over the duration, clamped to
                // 0–1, so after a seek it starts at the seek position rather than at 0.
                const double at = frame->best_effort_timestamp * av_q2d(stream->time_base) - startTime;
                progress->store(std::clamp(at / duration, 0.0, 1.0));
            }
            const bool ok = deliver(const_cast<const quint8**>(frame->extended_data), frame->nb_samples);
            av_frame_unref(frame);
            if (!ok)
                return false;
        }
    };

    bool ok = true;
    while (ok) {
        // The cancel flag is checked once per packet; a cancel leaves the loop as a stop, not as a
        // failure.
        if (cancel && cancel->load()) {
            stopped = true;
            break;
        }
        rc = av_read_frame(d->format, packet);
        if (rc == AVERROR_EOF)
            break;
        if (rc < 0) {
            failure = QStringLiteral("Reading the audio failed: %1").arg(ffmpegErrorText(rc));
            ok = false;
            break;
        }
        if (packet->stream_index == d->streamIndex) {
            rc = avcodec_send_packet(d->codec, packet);
            // A damaged packet is skipped, as players do; the rest of the stream still decodes.
            if (rc >= 0 || rc == AVERROR(EAGAIN))
                ok = drainDecoder();
        }
        av_packet_unref(packet);
    }
    if (ok && !stopped) {
        // Runs only after a complete read. The null packet switches the decoder to draining, so
        // its buffered last frames come out before the resampler is flushed.
        avcodec_send_packet(d->codec, nullptr);
        ok = drainDecoder();
        // Flush what the resampler still holds.
        if (ok && !stopped)
            ok = deliver(nullptr, 0);
        if (ok && progress)
            progress->store(1.0);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    // A stop by the sink or by cancel reports success; the caller tells it apart from a complete
    // decode through its own flag or sink state.
    if (stopped)
        return true;
    if (!ok)
        return fail(failure.isEmpty() ? QStringLiteral("Audio conversion failed") : failure);
    return true;
}

} // namespace zelvora
