#pragma once

// Small helpers shared by the FFmpeg-based audio code of this library.

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <QString>

namespace zelvora {

inline QString ffmpegErrorText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

// FFmpeg's own chatter goes to standard error; only its errors are worth showing there.
inline void quietFFmpegLogging()
{
    static const bool once = [] {
        av_log_set_level(AV_LOG_ERROR);
        return true;
    }();
    (void)once;
}

} // namespace zelvora
