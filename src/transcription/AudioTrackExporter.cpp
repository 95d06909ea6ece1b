/*
 * Exports one audio track of a media file as an M4A file. An AAC track is copied packet by packet
 * through the "aac_adtstoasc" filter, with its timestamps shifted to start near zero. Any other
 * track is decoded on a thread of its own to float planar samples, cut into encoder-sized frames
 * by an FFmpeg FIFO, and passed over a bounded queue to the calling thread, which encodes AAC and
 * writes the muxer. `AudioTrackExporter` opens the input once for track queries; the first export
 * reuses that input, and any later export reopens the file. On failure or cancellation the partial
 * output is deleted and the result carries an error text.
 */
#include "transcription/AudioTrackExporter.h"

#include "transcription/AudioDecoder.h"
#include "transcription/FFmpegSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
}

#include <QFile>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zelvora {

namespace {

// The output side: an "ipod" (M4A) muxer with one audio stream.
struct Muxer {
    AVFormatContext* context = nullptr;
    AVStream* stream = nullptr;
    bool headerWritten = false;

    // Closes the output and frees the context without writing a trailer, so a muxer dropped before
    // `finish` leaves an unfinished file; `exportTrack` deletes that file on failure.
    ~Muxer()
    {
        if (context) {
            if (context->pb)
                avio_closep(&context->pb);
            avformat_free_context(context);
        }
    }

    QString create(const QString& path)
    {
        const QByteArray encoded = QFile::encodeName(path);
        // The muxer is chosen by the name "ipod", not by the output's extension.
        int rc = avformat_alloc_output_context2(&context, nullptr, "ipod", encoded.constData());
        if (rc < 0 || !context)
            return QStringLiteral("Cannot create the M4A writer: %1").arg(ffmpegErrorText(rc));
        // The only stream, at index 0, which is why every written packet gets `stream_index = 0`.
        stream = avformat_new_stream(context, nullptr);
        if (!stream)
            return QStringLiteral("Out of memory");
        return {};
    }

    // Must run after the stream's codec parameters and time base are set, because the header fixes
    // them; writing the header may also change `stream->time_base`, so packets are rescaled to it
    // only afterwards.
    QString open(const QString& path)
    {
        const QByteArray encoded = QFile::encodeName(path);
        int rc = avio_open(&context->pb, encoded.constData(), AVIO_FLAG_WRITE);
        if (rc < 0)
            return QStringLiteral("Cannot write %1: %2").arg(path, ffmpegErrorText(rc));
        rc = avformat_write_header(context, nullptr);
        if (rc < 0)
            return QStringLiteral("Cannot write the M4A header: %1").arg(ffmpegErrorText(rc));
        headerWritten = true;
        return {};
    }

    // Valid only after `open` succeeded; callers reach it only when every packet was written.
    QString finish()
    {
        const int rc = av_write_trailer(context);
        if (rc < 0)
            return QStringLiteral("Cannot finish the M4A file: %1").arg(ffmpegErrorText(rc));
        return {};
    }
};

// The reading side; `avformat_close_input` in the destructor also accepts a context that never
// opened.
struct Input {
    AVFormatContext* context = nullptr;
    int streamIndex = -1;
    // Maps a track number to a stream index. For example, with video at stream 0 and audio at
    // streams 1 and 3, track 1 is stream 3.
    QList<int> audioStreams; // stream indexes of the audio tracks, in the file's order

    ~Input() { avformat_close_input(&context); }

    QString open(const QString& path)
    {
        const QByteArray encoded = QFile::encodeName(path);
        int rc = avformat_open_input(&context, encoded.constData(), nullptr, nullptr);
        if (rc < 0)
            return QStringLiteral("Cannot open %1: %2").arg(path, ffmpegErrorText(rc));
        // Probes the streams so that codec ids and parameters are known before a track is chosen
        // or copied.
        rc = avformat_find_stream_info(context, nullptr);
        if (rc < 0)
            return QStringLiteral("Cannot read the streams of %1: %2").arg(path, ffmpegErrorText(rc));
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                audioStreams << static_cast<int>(i);
        }
        return {};
    }

    // A track outside 0..count-1 fails with a text such as "No audio track 2 (the file has 1)".
    QString select(int audioTrack)
    {
        if (audioTrack < 0 || audioTrack >= audioStreams.size())
            return QStringLiteral("No audio track %1 (the file has %2)").arg(audioTrack).arg(audioStreams.size());
        streamIndex = audioStreams[audioTrack];
        // Only the chosen stream's packets are of interest: skip the rest while reading.
        for (unsigned i = 0; i < context->nb_streams; ++i)
            context->streams[i]->discard = static_cast<int>(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        return {};
    }

    AVStream* stream() const { return context->streams[streamIndex]; }
};

// A null flag means the run cannot be cancelled.
bool cancelled(const std::atomic_bool* cancel) { return cancel && cancel->load(); }

AudioTrackExporter::Result copyAac(Input& input, const QString& outputPath, const std::atomic_bool* cancel,
                                   std::atomic<double>* progress)
{
    AudioTrackExporter::Result result;
    // Set before anything is tried, so it stays true in a failed result as well.
    result.copiedWithoutEncoding = true;
    AVStream* inStream = input.stream();

    // AAC in MPEG-TS or raw ADTS carries its configuration in every frame header; MPEG-4 wants it
    // once, in the stream header. The filter moves it there and passes other AAC through.
    const AVBitStreamFilter* filter = av_bsf_get_by_name("aac_adtstoasc");
    AVBSFContext* bsf = nullptr;
    // A missing filter is reported like a failed allocation, through the same error path below.
    int rc = filter ? av_bsf_alloc(filter, &bsf) : AVERROR_BSF_NOT_FOUND;
    if (rc >= 0)
        rc = avcodec_parameters_copy(bsf->par_in, inStream->codecpar);
    if (rc >= 0) {
        // The input time base must be set before `av_bsf_init`; `par_out` and `time_base_out` are
        // valid only after it.
        bsf->time_base_in = inStream->time_base;
        rc = av_bsf_init(bsf);
    }
    if (rc < 0) {
        av_bsf_free(&bsf);
        result.error = QStringLiteral("Cannot prepare the AAC copy: %1").arg(ffmpegErrorText(rc));
        return result;
    }

    Muxer muxer;
    result.error = muxer.create(outputPath);
    if (result.error.isEmpty()) {
        rc = avcodec_parameters_copy(muxer.stream->codecpar, bsf->par_out);
        // Clearing the tag lets the M4A muxer choose its own instead of keeping the source
        // container's tag.
        muxer.stream->codecpar->codec_tag = 0;
        muxer.stream->time_base = bsf->time_base_out;
        if (rc < 0)
            result.error = QStringLiteral("Cannot copy the audio format: %1").arg(ffmpegErrorText(rc));
    }
    if (result.error.isEmpty())
        result.error = muxer.open(outputPath);
    if (!result.error.isEmpty()) {
        av_bsf_free(&bsf);
        return result;
    }

    const AVRational tb = inStream->time_base;
    // The file's start time, converted from microseconds to stream ticks. For example, 1.4 s is
    // 1,400,000, which at a 1/48000 time base is 67,200 ticks; this is subtracted from each packet
    // so the output starts near zero.
    const int64_t offset = input.context->start_time != AV_NOPTS_VALUE
        ? av_rescale_q(input.context->start_time, AV_TIME_BASE_Q, tb)
        : 0;
    // The stream's duration, else the container's, else 0; a duration of 0 turns progress reports
    // off.
    const double duration = inStream->duration > 0 ? inStream->duration * av_q2d(tb)
        : input.context->duration > 0 ? input.context->duration / double(AV_TIME_BASE)
                                      : 0.0;
    // `lastDts` keeps decode times strictly increasing; `nextDts` predicts the next one for
    // packets without timestamps.
    int64_t lastDts = AV_NOPTS_VALUE;
    int64_t nextDts = 0;

    AVPacket* packet = av_packet_alloc();
    auto writeFiltered = [&]() -> bool {
        while (true) {
            rc = av_bsf_receive_packet(bsf, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0) {
                result.error = QStringLiteral("The AAC copy failed: %1").arg(ffmpegErrorText(rc));
                return false;
            }
            // Timestamps from the start of the file; streams without them get running ones.
            if (packet->dts == AV_NOPTS_VALUE)
                packet->dts = packet->pts != AV_NOPTS_VALUE ? packet->pts : nextDts + offset;
            if (packet->pts == AV_NOPTS_VALUE)
                packet->pts = packet->dts;
            packet->dts -= offset;
            packet->pts -= offset;
            // Duplicate or backward times are pushed forward. For example, with `lastDts` 2048 a
            // packet at 2048 becomes 2049, and its pts is raised to at least that.
            if (lastDts != AV_NOPTS_VALUE && packet->dts <= lastDts) {
                packet->dts = lastDts + 1;
                packet->pts = std::max(packet->pts, packet->dts);
            }
            lastDts = packet->dts;
            // A packet without a duration still advances the prediction by one tick.
            nextDts = packet->dts + std::max<int64_t>(packet->duration, 1);
            if (progress && duration > 0)
                progress->store(std::clamp(packet->dts * av_q2d(tb) / duration, 0.0, 1.0));
            av_packet_rescale_ts(packet, bsf->time_base_out, muxer.stream->time_base);
            packet->stream_index = 0;
            // The input byte position means nothing in the output file.
            packet->pos = -1;
            rc = av_write_frame(muxer.context, packet);
            av_packet_unref(packet);
            if (rc < 0) {
                result.error = QStringLiteral("Writing the audio failed: %1").arg(ffmpegErrorText(rc));
                return false;
            }
        }
    };

    bool ok = true;
    while (ok) {
        if (cancelled(cancel)) {
            result.cancelled = true;
            ok = false;
            break;
        }
        rc = av_read_frame(input.context, packet);
        if (rc == AVERROR_EOF)
            break;
        if (rc < 0) {
            result.error = QStringLiteral("Reading the video failed: %1").arg(ffmpegErrorText(rc));
            ok = false;
            break;
        }
        // Stray packets of other streams are dropped here as well, in case the discard flags let
        // any through.
        if (packet->stream_index != input.streamIndex) {
            av_packet_unref(packet);
            continue;
        }
        // The filter takes the packet's data on success; the unref after it clears whatever is
        // left either way.
        rc = av_bsf_send_packet(bsf, packet);
        av_packet_unref(packet);
        if (rc < 0) {
            result.error = QStringLiteral("The AAC copy failed: %1").arg(ffmpegErrorText(rc));
            ok = false;
            break;
        }
        ok = writeFiltered();
    }
    if (ok) {
        // A null packet flushes the filter, so its last buffered packets are written before the
        // trailer.
        av_bsf_send_packet(bsf, nullptr);
        ok = writeFiltered();
    }
    if (ok) {
        result.error = muxer.finish();
        ok = result.error.isEmpty();
    }
    av_packet_free(&packet);
    av_bsf_free(&bsf);
    result.success = ok;
    if (ok && progress)
        progress->store(1.0);
    return result;
}

// A short hand-over of encoder frames from the decoding thread; null marks the end. Frames are
// taken in batches and a side is woken only when it actually waits, so the hand-over costs next
// to nothing next to the encoding.
class FrameQueue {
public:
    // Blocks while the queue is full, unless `stop` is set (then the frame is dropped).
    bool push(AVFrame* frame, const std::atomic_bool& stop)
    {
        // A null frame, the end marker, never waits and is queued even after `stop`, so the
        // consumer always sees the end.
        std::unique_lock lock(m_mutex);
        if (frame && m_frames.size() >= kCapacity && !stop) {
            m_producerWaiting = true;
            // Waits for room or for `stop`; `wake` is the call that lets the encoder side release
            // a blocked producer.
            m_notFull.wait(lock, [&] { return m_frames.size() < kCapacity || stop; });
            m_producerWaiting = false;
        }
        if (stop && frame) {
            av_frame_free(&frame);
            return false;
        }
        m_frames.push_back(frame);
        // Both wait flags are only read and written under the mutex, so a side that is about to
        // wait cannot miss this notification.
        if (m_consumerWaiting)
            m_notEmpty.notify_one();
        return true;
    }

    // Everything queued so far (at least one frame; waits while there is none).
    void popAll(std::deque<AVFrame*>& into)
    {
        // `into` must be empty, because its contents are swapped into the queue; the consumer
        // clears its batch after each pass.
        std::unique_lock lock(m_mutex);
        if (m_frames.empty()) {
            m_consumerWaiting = true;
            m_notEmpty.wait(lock, [&] { return !m_frames.empty(); });
            m_consumerWaiting = false;
        }
        into.swap(m_frames);
        if (m_producerWaiting)
            m_notFull.notify_one();
    }

    // Wakes a producer that waits for room, so it sees `stop`.
    void wake()
    {
        // Locking before notifying means a producer has either started waiting already or will see
        // `stop` when it checks the predicate.
        std::lock_guard lock(m_mutex);
        m_notFull.notify_all();
    }

private:
    // With 1024-sample frames at 48 kHz this holds about 1.4 s of audio.
    static constexpr size_t kCapacity = 64;
    std::mutex m_mutex;
    std::condition_variable m_notFull;
    std::condition_variable m_notEmpty;
    std::deque<AVFrame*> m_frames;
    bool m_producerWaiting = false;
    bool m_consumerWaiting = false;
};

// Gives the wanted rate when the encoder lists it, else the nearest listed rate, with ties keeping
// the earlier entry. For example, 50000 against {48000, 44100} gives 48000; a null list returns
// the wanted rate unchanged.
int chooseSampleRate(const AVCodec* encoder, int wanted)
{
    const int* rates = encoder->supported_samplerates;
    if (!rates)
        return wanted;
    int best = 0;
    for (const int* r = rates; *r; ++r) {
        if (*r == wanted)
            return wanted;
        if (!best || std::abs(*r - wanted) < std::abs(best - wanted))
            best = *r;
    }
    // Reached with 0 only when the list is empty.
    return best ? best : 48000;
}

// Reads the file through its own `AudioDecoder`, so the caller's already opened input is not used
// for decoding.
AudioTrackExporter::Result encodeAac(const QString& inputPath, int audioTrack, const QString& outputPath,
                                     const std::atomic_bool* cancel, std::atomic<double>* progress)
{
    AudioTrackExporter::Result result;
    AudioDecoder decoder;
    if (!decoder.open(inputPath, audioTrack, &result.error))
        return result;

    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!encoder) {
        result.error = QStringLiteral("No AAC encoder is available");
        return result;
    }
    Muxer muxer;
    result.error = muxer.create(outputPath);
    if (!result.error.isEmpty())
        return result;

    AVCodecContext* codec = avcodec_alloc_context3(encoder);
    // The encoder gets one or two channels, and the decoder is asked to deliver that count. For
    // example, a 6-channel source is requested as 2.
    const int channels = std::clamp(decoder.sourceChannels(), 1, 2);
    codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec->sample_rate = chooseSampleRate(encoder, decoder.sourceSampleRate());
    av_channel_layout_default(&codec->ch_layout, channels);
    // A time base of one over the sample rate makes a frame's pts its sample count, which is what
    // `samplesQueued` supplies.
    codec->time_base = AVRational{1, codec->sample_rate};
    // M4A wants the codec configuration in the stream header rather than in each packet.
    if (muxer.context->oformat->flags & AVFMT_GLOBALHEADER)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(codec, encoder, nullptr);
    if (rc >= 0)
        rc = avcodec_parameters_from_context(muxer.stream->codecpar, codec);
    if (rc < 0) {
        avcodec_free_context(&codec);
        result.error = QStringLiteral("Cannot start the AAC encoder: %1").arg(ffmpegErrorText(rc));
        return result;
    }
    muxer.stream->time_base = codec->time_base;
    result.error = muxer.open(outputPath);
    if (!result.error.isEmpty()) {
        avcodec_free_context(&codec);
        return result;
    }

    // The encoder's fixed frame length, with 1024 used when it reports none.
    const int frameSize = codec->frame_size > 0 ? codec->frame_size : 1024;
    AVPacket* packet = av_packet_alloc();
    QString failure;

    // Writes every packet the encoder has ready; EAGAIN means it needs more frames, and EOF means
    // it has been fully flushed.
    auto drain = [&]() -> bool {
        while (true) {
            rc = avcodec_receive_packet(codec, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0) {
                failure = QStringLiteral("AAC encoding failed: %1").arg(ffmpegErrorText(rc));
                return false;
            }
            av_packet_rescale_ts(packet, codec->time_base, muxer.stream->time_base);
            packet->stream_index = 0;
            rc = av_write_frame(muxer.context, packet);
            av_packet_unref(packet);
            if (rc < 0) {
                failure = QStringLiteral("Writing the audio failed: %1").arg(ffmpegErrorText(rc));
                return false;
            }
        }
    };

    // Decoding runs on a thread of its own and hands whole encoder frames over a short queue, so
    // decoding and encoding overlap; the encoder is the slow half.
    FrameQueue queue;
    std::atomic_bool stop{false};
    QString decodeError;
    // Written by the producer thread and read only after `join`.
    bool decoded = true;
    std::thread producer([&] {
        // The FIFO grows as samples are written, so its starting size of four frames only sets the
        // first allocation.
        AVAudioFifo* fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels, frameSize * 4);
        int64_t samplesQueued = 0;
        // Moves exactly `samples` from the FIFO into a new frame whose pts is the running sample
        // count. For example, the third 1024-sample frame gets pts 2048.
        auto emitFrame = [&](int samples) -> bool {
            AVFrame* frame = av_frame_alloc();
            frame->nb_samples = samples;
            frame->format = AV_SAMPLE_FMT_FLTP;
            frame->sample_rate = codec->sample_rate;
            av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
            if (!fifo || av_frame_get_buffer(frame, 0) < 0) {
                av_frame_free(&frame);
                return false;
            }
            av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), samples);
            frame->pts = samplesQueued;
            samplesQueued += samples;
            return queue.push(frame, stop);
        };
        AudioDecoder::OutputFormat format;
        format.layout = AudioDecoder::SampleLayout::FloatPlanar;
        format.sampleRate = codec->sample_rate;
        format.channels = channels;
        bool fine = fifo != nullptr;
        if (fine) {
            decoded = decoder.decode(
                format,
                [&](const quint8* const* planes, int frames) {
                    // A short write means the FIFO could not grow.
                    if (av_audio_fifo_write(fifo, reinterpret_cast<void**>(const_cast<quint8**>(planes)), frames) < frames)
                        return (fine = false);
                    while (fine && av_audio_fifo_size(fifo) >= frameSize)
                        fine = emitFrame(frameSize);
                    // Returns false once a frame could not be allocated or queued, or the encoder
                    // side has set `stop`.
                    return fine && !stop;
                },
                &decodeError, cancel, progress);
        }
        // The samples left over after the last full frame go out as one shorter final frame. For
        // example, 300 leftover samples make a 300-sample frame.
        if (fine && decoded && !stop && !cancelled(cancel) && av_audio_fifo_size(fifo) > 0)
            fine = emitFrame(av_audio_fifo_size(fifo));
        // A failure with no text from the decoder comes from the FIFO or a frame allocation.
        if (!fine && decodeError.isEmpty())
            decodeError = QStringLiteral("Out of memory");
        if (!fine)
            decoded = false;
        av_audio_fifo_free(fifo);
        // Pushed in every case, because `push` never drops a null frame, so the loop below always
        // ends.
        queue.push(nullptr, stop); // the end
    });

    bool ok = true;
    bool ended = false;
    std::deque<AVFrame*> batch;
    // After a failure it keeps draining and freeing frames until the end marker, so no frame leaks
    // and the producer never stays blocked.
    while (!ended) {
        queue.popAll(batch);
        for (AVFrame* frame : batch) {
            if (!frame) {
                ended = true;
                continue;
            }
            if (ok) {
                rc = avcodec_send_frame(codec, frame);
                if (rc < 0) {
                    failure = QStringLiteral("AAC encoding failed: %1").arg(ffmpegErrorText(rc));
                    ok = false;
                } else {
                    ok = drain();
                }
                if (!ok) {
                    // Stops the producer and wakes it in case it is waiting for room.
                    stop = true;
                    queue.wake();
                }
            }
            av_frame_free(&frame);
        }
        batch.clear();
    }
    // Joining first makes `decoded` and `decodeError` safe to read.
    producer.join();

    // Cancellation wins over any error met on the way.
    if (cancelled(cancel)) {
        result.cancelled = true;
        ok = false;
    } else if (ok && !decoded) {
        failure = decodeError;
        ok = false;
    }
    if (ok) {
        // A null frame flushes the encoder's last packets before the trailer.
        avcodec_send_frame(codec, nullptr);
        ok = drain();
    }
    if (ok) {
        failure = muxer.finish();
        ok = failure.isEmpty();
    }
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    result.success = ok;
    result.error = failure;
    if (ok && progress)
        progress->store(1.0);
    return result;
}

} // namespace

// `path` lets a later export reopen the file; `used` marks the input as already read to its end.
struct AudioTrackExporter::Private {
    QString path;
    Input input;
    bool opened = false;
    bool used = false;
};

AudioTrackExporter::AudioTrackExporter()
    : d(std::make_unique<Private>())
{
}

AudioTrackExporter::~AudioTrackExporter() = default;

bool AudioTrackExporter::open(const QString& inputPath, QString* error)
{
    quietFFmpegLogging();
    d->path = inputPath;
    const QString failure = d->input.open(inputPath);
    d->opened = failure.isEmpty();
    if (!d->opened && error)
        *error = failure;
    return d->opened;
}

// Reports 0 until `open` succeeds.
int AudioTrackExporter::audioTrackCount() const { return d->opened ? int(d->input.audioStreams.size()) : 0; }

int AudioTrackExporter::videoTrackCount() const
{
    int count = 0;
    if (d->opened) {
        for (unsigned i = 0; i < d->input.context->nb_streams; ++i)
            count += d->input.context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? 1 : 0;
    }
    return count;
}

double AudioTrackExporter::durationSeconds() const
{
    // The container's duration in seconds, or 0 when it is unknown or nothing is open.
    return d->opened && d->input.context->duration > 0 ? d->input.context->duration / double(AV_TIME_BASE) : 0.0;
}

QString AudioTrackExporter::audioTrackDescription(int audioTrack) const
{
    if (!d->opened || audioTrack < 0 || audioTrack >= d->input.audioStreams.size())
        return {};
    const AVStream* stream = d->input.context->streams[d->input.audioStreams[audioTrack]];
    const AVDictionaryEntry* language = av_dict_get(stream->metadata, "language", nullptr, 0);
    // For example "format=aac, language=eng", or "language=unknown" when the stream has no
    // language tag.
    return QStringLiteral("format=%1, language=%2")
        .arg(QString::fromUtf8(avcodec_get_name(stream->codecpar->codec_id)),
             language ? QString::fromUtf8(language->value) : QStringLiteral("unknown"));
}

bool AudioTrackExporter::isAac(int audioTrack) const
{
    if (!d->opened || audioTrack < 0 || audioTrack >= d->input.audioStreams.size())
        return false;
    return d->input.context->streams[d->input.audioStreams[audioTrack]]->codecpar->codec_id == AV_CODEC_ID_AAC;
}

AudioTrackExporter::Result AudioTrackExporter::exportTrack(int audioTrack, const QString& outputPath, const std::atomic_bool* cancel,
                                                           std::atomic<double>* progress)
{
    Result result;
    if (!d->opened) {
        result.error = QStringLiteral("No media file is open");
    } else if (d->used) {
        // The input has been read to its end; a second export reads the file afresh.
        return exportTrack(d->path, audioTrack, outputPath, cancel, progress);
    } else {
        result.error = d->input.select(audioTrack);
        if (result.error.isEmpty()) {
            d->used = true;
            // The opened input serves only to choose the path; encoding reads the file through the
            // decoder.
            if (d->input.stream()->codecpar->codec_id == AV_CODEC_ID_AAC)
                result = copyAac(d->input, outputPath, cancel, progress);
            else
                result = encodeAac(d->path, audioTrack, outputPath, cancel, progress);
        }
    }
    // Any failed or cancelled run removes the partial output file; cancellation always reports the
    // fixed cancel text.
    if (!result.success) {
        QFile::remove(outputPath);
        if (result.cancelled)
            result.error = QStringLiteral("Audio extraction was cancelled");
        else if (result.error.isEmpty())
            result.error = QStringLiteral("Unknown export error");
    }
    return result;
}

// False also when the file cannot be opened.
bool AudioTrackExporter::isAacTrack(const QString& inputPath, int audioTrack)
{
    AudioTrackExporter exporter;
    return exporter.open(inputPath, nullptr) && exporter.isAac(audioTrack);
}

AudioTrackExporter::Result AudioTrackExporter::exportTrack(const QString& inputPath, int audioTrack, const QString& outputPath,
                                                           const std::atomic_bool* cancel, std::atomic<double>* progress)
{
    AudioTrackExporter exporter;
    Result result;
    // An open failure returns before anything is written, so there is no file to remove.
    if (!exporter.open(inputPath, &result.error))
        return result;
    return exporter.exportTrack(audioTrack, outputPath, cancel, progress);
}

} // namespace zelvora
