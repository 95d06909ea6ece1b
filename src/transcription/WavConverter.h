#pragma once

#include <QString>

#include <atomic>

namespace zelvora {

// Converts the first audio track of a media file into the input the speech engine reads:
// 16 kHz, mono, 16-bit PCM WAV.
class WavConverter {
public:
    // False with a reason in `error` when the file cannot be read or written, or when `cancel`
    // was set (the partial output is removed).
    static bool convertTo16kMono(const QString& inputPath, const QString& outputPath, QString* error,
                                 const std::atomic_bool* cancel = nullptr);
};

} // namespace zelvora
