/*
 * Reads facts about a media file with FFmpeg's demuxer and stream-info probing, without decoding.
 * File checks come first, so the common failures get their own messages. Then each stream is
 * scanned to note real video and to list the audio streams with their codec, channels, rate, tags
 * and duration. A missing overall duration is filled from the longest stream.
 */
#include "platform/MediaProbe.h"

#include <QFileInfo>

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/version.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

namespace zelvora {

namespace {

// Turns a negative FFmpeg return code into its text; the zero-filled buffer keeps the result
// terminated.
QString ffmpegError(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

// A missing key and a null value both give an empty string; with flags 0 the key matches exactly,
// ignoring case.
QString tag(AVDictionary* metadata, const char* key)
{
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    return entry && entry->value ? QString::fromUtf8(entry->value) : QString();
}

// Negative, NaN or infinite durations become no value, so callers never see such a number.
std::optional<double> finiteSeconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return std::nullopt;
    return seconds;
}

// Closes the format context on every return after a successful open.
struct InputCloser {
    AVFormatContext* context = nullptr;
    ~InputCloser()
    {
        if (context)
            avformat_close_input(&context);
    }
};

} // namespace

MediaProbe::Result MediaProbe::probe(const QString& path)
{
    Result result;
    const QFileInfo info(path);
    if (!info.exists()) {
        result.error = QStringLiteral("The file \"%1\" does not exist.").arg(path);
        return result;
    }
    if (!info.isFile()) {
        result.error = QStringLiteral("\"%1\" is not a file.").arg(path);
        return result;
    }
    if (!info.isReadable()) {
        result.error = QStringLiteral("The file \"%1\" cannot be read.").arg(path);
        return result;
    }
    result.fileSize = info.size();

    InputCloser input;
    const QByteArray encodedPath = QFile::encodeName(path);
    int rc = avformat_open_input(&input.context, encodedPath.constData(), nullptr, nullptr);
    if (rc < 0) {
        // The pointer is cleared so that the closer does nothing after a failed open.
        input.context = nullptr;
        result.error = QStringLiteral("The file \"%1\" is not a readable media file (%2).").arg(path, ffmpegError(rc));
        return result;
    }
    rc = avformat_find_stream_info(input.context, nullptr);
    if (rc < 0) {
        result.error = QStringLiteral("The streams of \"%1\" cannot be read (%2).").arg(path, ffmpegError(rc));
        return result;
    }

    // The container duration is in AV_TIME_BASE units (microseconds); for example, 90000000 gives
    // 90.0 seconds.
    if (input.context->duration != AV_NOPTS_VALUE && input.context->duration > 0)
        result.duration = finiteSeconds(static_cast<double>(input.context->duration) / AV_TIME_BASE);

    int trackNumber = 0;
    for (unsigned i = 0; i < input.context->nb_streams; ++i) {
        const AVStream* stream = input.context->streams[i];
        const AVCodecParameters* parameters = stream->codecpar;
        // Attached pictures such as cover art are video streams, but they do not make the file a
        // video.
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO
            && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            result.hasVideo = true;
        }
        if (parameters->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        AudioStream audio;
        // Counts only audio streams. With streams video, audio, audio, the two audio streams get
        // tracks 0 and 1 and stream indexes 1 and 2.
        audio.trackNumber = trackNumber++;
        audio.streamIndex = static_cast<int>(i);
        audio.codecName = QString::fromUtf8(avcodec_get_name(parameters->codec_id));
#if LIBAVCODEC_VERSION_MAJOR >= 60 || (LIBAVCODEC_VERSION_MAJOR == 59 && LIBAVCODEC_VERSION_MINOR >= 24)
        // Newer libavcodec keeps the channel count in ch_layout, older versions in the channels
        // field.
        audio.channels = parameters->ch_layout.nb_channels;
#else
        audio.channels = parameters->channels;
#endif
        audio.sampleRate = parameters->sample_rate;
        audio.language = tag(stream->metadata, "language");
        audio.title = tag(stream->metadata, "title");
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            audio.duration = finiteSeconds(static_cast<double>(stream->duration) * av_q2d(stream->time_base));
        result.audioStreams.append(audio);
    }

    if (!result.duration) {
        // Some containers give no overall duration; the longest stream stands in for it.
        for (unsigned i = 0; i < input.context->nb_streams; ++i) {
            const AVStream* stream = input.context->streams[i];
            if (stream->duration == AV_NOPTS_VALUE || stream->duration <= 0)
                continue;
            const auto seconds = finiteSeconds(static_cast<double>(stream->duration) * av_q2d(stream->time_base));
            if (seconds && (!result.duration || *seconds > *result.duration))
                result.duration = seconds;
        }
    }

    result.ok = true;
    return result;
}

} // namespace zelvora
