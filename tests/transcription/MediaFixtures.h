#pragma once

// Media files for the tests, made at test time with the ffmpeg tool.

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace zelvora::testing {

inline bool haveTool(const QString& name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

// Runs ffmpeg quietly; fails the current test with its message when it fails.
inline bool runFfmpeg(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                              QStringLiteral("-nostdin"), QStringLiteral("-y")}
                      + arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg failed: " << arguments.join(QLatin1Char(' ')).toStdString() << "\n"
                      << process.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

// One audio track of a fixture: a lavfi source ("sine=frequency=440", "anullsrc",
// "aevalsrc=0.007") and its length in seconds.
struct AudioSpec {
    QString source;
    double seconds = 1.0;
};

// A tiny video (160x90, 5 fps) of `videoSeconds` with the given audio tracks, encoded with
// `audioCodec` ("aac", "libmp3lame", "pcm_s16le", ...).
inline bool makeVideo(const QString& path, const QList<AudioSpec>& tracks, const QString& audioCodec = QStringLiteral("aac"),
                      double videoSeconds = 1.0, int sampleRate = 44100)
{
    QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("color=c=black:s=160x90:r=5:d=%1").arg(videoSeconds)};
    for (const AudioSpec& track : tracks) {
        QString source = track.source;
        if (!source.startsWith(QLatin1String("aevalsrc")) && !source.contains(QLatin1String("r=")) && !source.contains(QLatin1String("sample_rate")))
            source += (source.contains(QLatin1Char('=')) ? QStringLiteral(":") : QStringLiteral("=")) + QStringLiteral("r=%1").arg(sampleRate);
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-t") << QString::number(track.seconds)
             << QStringLiteral("-i") << source;
    }
    args << QStringLiteral("-map") << QStringLiteral("0:v");
    for (int i = 0; i < tracks.size(); ++i)
        args << QStringLiteral("-map") << QStringLiteral("%1:a").arg(i + 1);
    args << QStringLiteral("-c:v") << QStringLiteral("mpeg4") << QStringLiteral("-c:a") << audioCodec
         << QStringLiteral("-ar") << QString::number(sampleRate) << path;
    return runFfmpeg(args);
}

// A plain audio file of 32-bit float samples from a lavfi source.
inline bool makeFloatWav(const QString& path, const QString& source, double seconds, int sampleRate = 8000)
{
    return runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-t"), QString::number(seconds),
                      QStringLiteral("-i"), source, QStringLiteral("-ar"), QString::number(sampleRate),
                      QStringLiteral("-c:a"), QStringLiteral("pcm_f32le"), path});
}

} // namespace zelvora::testing
