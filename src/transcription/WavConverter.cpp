/*
 * Decodes a file's audio into 16 kHz mono 16-bit samples and streams them into a WAV file. The
 * header's sizes are patched once the length is known. A header with zero sizes is written first
 * so the samples can follow from byte 44; on success it is rewritten in place with the real sizes.
 * On any failure the output is closed and deleted, so no partial file remains.
 */
#include "transcription/WavConverter.h"

#include "transcription/AudioDecoder.h"

#include <QFile>
#include <QtEndian>

namespace zelvora {

namespace {

constexpr int kRate = 16000;

// A 44-byte RIFF header for one PCM chunk. For one second of audio, dataBytes is 16000 × 2 = 32000
// and the RIFF size at byte 4 is 36 + 32000 = 32036.
QByteArray wavHeader(quint32 dataBytes)
{
    QByteArray header(44, '\0');
    auto put32 = [&](int at, quint32 v) { qToLittleEndian<quint32>(v, header.data() + at); };
    auto put16 = [&](int at, quint16 v) { qToLittleEndian<quint16>(v, header.data() + at); };
    memcpy(header.data(), "RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes: the 36 remaining header bytes plus
    // the data.
    put32(4, 36 + dataBytes);
    memcpy(header.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1); // PCM
    put16(22, 1); // mono
    put32(24, kRate);
    // Byte rate is 16000 frames × 2 bytes = 32000. The block alignment at byte 32 is 2 bytes per
    // mono frame.
    put32(28, kRate * 2);
    put16(32, 2);
    put16(34, 16);
    memcpy(header.data() + 36, "data", 4);
    put32(40, dataBytes);
    return header;
}

} // namespace

bool WavConverter::convertTo16kMono(const QString& inputPath, const QString& outputPath, QString* error,
                                    const std::atomic_bool* cancel)
{
    AudioDecoder decoder;
    if (!decoder.open(inputPath, 0, error))
        return false;
    QFile output(outputPath);
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(outputPath, output.errorString());
        return false;
    }
    output.write(wavHeader(0));
    quint64 dataBytes = 0;
    bool writeFailed = false;
    AudioDecoder::OutputFormat format;
    format.layout = AudioDecoder::SampleLayout::Int16Interleaved;
    format.sampleRate = kRate;
    format.channels = 1;
    const bool decoded = decoder.decode(
        format,
        [&](const quint8* const* planes, int frames) {
            // The output is mono 16-bit interleaved, so one frame is one 2-byte sample and all
            // samples sit in planes[0].
            const qint64 bytes = qint64(frames) * 2;
            if (output.write(reinterpret_cast<const char*>(planes[0]), bytes) != bytes) {
                // Recorded so the error text below names the write rather than the decode.
                writeFailed = true;
                return false;
            }
            dataBytes += quint64(bytes);
            return true;
        },
        error, cancel);
    const bool cancelled = cancel && cancel->load();
    // Both size fields are 32-bit, and the RIFF one holds 36 + data, so data may not exceed
    // 0xFFFFFFFF − 36 bytes. At 32000 bytes a second, that is about 134218 s, or roughly 37 hours.
    if (!decoded || writeFailed || cancelled || dataBytes > 0xFFFFFFFFULL - 36) {
        // Priority of the reason: write failure, then cancellation, then length. When the decode
        // itself failed, whatever the decoder put in error is kept.
        if (error && writeFailed)
            *error = QStringLiteral("Cannot write %1: %2").arg(outputPath, output.errorString());
        else if (error && cancelled)
            *error = QStringLiteral("Cancelled");
        else if (error && decoded)
            *error = QStringLiteral("The audio is too long for a WAV file");
        output.close();
        QFile::remove(outputPath);
        return false;
    }
    // Goes back to byte 0 and rewrites the header with the real sizes over the zero-size one.
    output.seek(0);
    output.write(wavHeader(static_cast<quint32>(dataBytes)));
    output.close();
    return true;
}

} // namespace zelvora
