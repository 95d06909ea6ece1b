#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <optional>

namespace zelvora::testing {

// What the stand-in engine in a holding mode ("hold", "stubborn") writes once it runs, next to
// its model file (MODEL.held): its process id and the WAV file it was given.
struct HeldEngine {
    qint64 pid = 0;
    QString wav;
};

inline std::optional<HeldEngine> readHeldEngine(const QString& heldFile)
{
    QFile file(heldFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    bool ok = false;
    const qint64 pid = lines.value(0).toLongLong(&ok);
    if (lines.size() < 2 || !ok || pid <= 0)
        return std::nullopt;
    return HeldEngine{pid, lines.at(1)};
}

// The stand-in engine with this process id still runs. One that has ended but is not yet reaped
// (its parent has quit, and whoever inherits it has not yet collected it) no longer runs.
inline bool heldEngineRuns(qint64 pid)
{
    QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!command.open(QIODevice::ReadOnly) || !command.readAll().contains("fake_whisper_cli"))
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype end = text.lastIndexOf(')');
    const char state = end >= 0 && end + 2 < text.size() ? text.at(end + 2) : 'X';
    return state != 'Z' && state != 'X';
}

} // namespace zelvora::testing
