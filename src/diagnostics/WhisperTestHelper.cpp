/*
 * Writes a fixed sine-tone recording as a 32-bit float WAV file into a data folder and hands out
 * its path. shared() builds one process-wide helper whose folder is chosen once. getTestAudioURL()
 * resolves the path on its first call through setupTestAudio(), which makes the folder and calls
 * generateTestAudio() only when no file is there yet. generateTestAudio() is static and can write
 * to any path.
 */
#include "diagnostics/WhisperTestHelper.h"

#include "platform/BuildConfig.h"
#include "platform/Log.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>

namespace zelvora {

WhisperTestHelper& WhisperTestHelper::shared()
{
    // A function-local static is built once, on the first call, even when several threads call.
    // The folder is the generic data location joined with the bundle identifier, or with "Zelvora"
    // when that identifier is empty. It is empty when Qt gives no data location.
    static WhisperTestHelper helper([] {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        QString bundle = QString::fromLatin1(build::kBundleIdentifier);
        if (bundle.isEmpty())
            bundle = QStringLiteral("Zelvora");
        return data.isEmpty() ? QString() : QDir(data).filePath(bundle);
    }());
    return helper;
}

WhisperTestHelper::WhisperTestHelper(QString folder)
    : m_folder(std::move(folder))
{
}

std::optional<QString> WhisperTestHelper::getTestAudioURL()
{
    if (!m_testAudioPath)
        setupTestAudio();
    return m_testAudioPath;
}

void WhisperTestHelper::setupTestAudio()
{
    // With no folder the path stays unset, so each later call to getTestAudioURL() comes back here
    // and logs again.
    if (m_folder.isEmpty()) {
        logLine(QStringLiteral("🎙️ [TEST HELPER] Error generating test audio file: no data folder"));
        return;
    }
    QDir().mkpath(m_folder);
    const QString path = QDir(m_folder).filePath(QStringLiteral("test_audio.wav"));
    // The path is kept before the file is looked at or written, so every later call returns it
    // without touching the disk.
    m_testAudioPath = path;
    if (QFileInfo::exists(path)) {
        logLine(QStringLiteral("🎙️ [TEST HELPER] Test audio file already exists at: ") + path);
        return;
    }
    logLine(QStringLiteral("🎙️ [TEST HELPER] Generating new test audio file at: ") + path);
    generateTestAudio(path);
}

bool WhisperTestHelper::generateTestAudio(const QString& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        logLine(QStringLiteral("🎙️ [TEST HELPER] Error generating test audio file: ") + file.errorString());
        return false;
    }
    // Four bytes per mono float frame: 48000 frames make 192000 data bytes. The RIFF size below is
    // then 4 + 26 + 12 + 192008 = 192050, the file size less the 8-byte RIFF header.
    const quint32 dataBytes = frameCount * 4;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    out.writeRawData("RIFF", 4);
    out << quint32(4 + (8 + 18) + (8 + 4) + (8 + dataBytes));
    out.writeRawData("WAVE", 4);
    out.writeRawData("fmt ", 4);
    // The 18-byte fmt chunk holds format 3, one channel, the rate, a byte rate of rate × 4
    // (64000), block align 4, 32 bits and a zero-length extension. Float formats also carry the
    // fact chunk with the frame count.
    out << quint32(18) << quint16(3) /* IEEE float */ << quint16(1) << quint32(sampleRate) << quint32(sampleRate * 4)
        << quint16(4) << quint16(32) << quint16(0);
    out.writeRawData("fact", 4);
    out << quint32(4) << quint32(frameCount);
    out.writeRawData("data", 4);
    out << dataBytes;
    for (int i = 0; i < frameCount; ++i) {
        const double t = double(i) / double(sampleRate);
        out << float(0.5 * std::sin(t * 2764.601535159018));
    }
    // QSaveFile replaces the target only on commit, so a failed stream or commit leaves no partial
    // file at path.
    if (out.status() != QDataStream::Ok || !file.commit()) {
        logLine(QStringLiteral("🎙️ [TEST HELPER] Error generating test audio file: ") + file.errorString());
        return false;
    }
    logLine(QStringLiteral("🎙️ [TEST HELPER] Successfully generated test audio file"));
    return true;
}

} // namespace zelvora
