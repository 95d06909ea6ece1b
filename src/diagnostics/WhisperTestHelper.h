#pragma once

#include <QString>

#include <optional>

namespace zelvora {

// The one known recording of the developer tools: "test_audio.wav", a 3 s, 16 kHz, mono, 32-bit
// float tone of 440 Hz at half amplitude, in the application's data folder. Written once when
// missing, then reused.
class WhisperTestHelper {
public:
    static constexpr int sampleRate = 16000;
    static constexpr int frameCount = 48000;
    static constexpr double toneHz = 440.0;

    // The process-wide helper, on "<XDG data>/<bundle id>/test_audio.wav".
    static WhisperTestHelper& shared();
    // A helper whose recording lives in `folder`.
    explicit WhisperTestHelper(QString folder);

    // The recording's path, found or generated on first use; none when no folder could be named.
    std::optional<QString> getTestAudioURL();
    // Writes the tone as a WAV file; false (and a log line) when it cannot be written.
    static bool generateTestAudio(const QString& path);

private:
    void setupTestAudio();

    QString m_folder;
    std::optional<QString> m_testAudioPath;
};

} // namespace zelvora
