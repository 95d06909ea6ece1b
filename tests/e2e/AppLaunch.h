#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QVariantMap>

namespace zelvora::e2e {

struct LaunchResult {
    int exitCode = -1;
    bool crashed = false;
    QString output;
};

// The settings file of the application started on `home`.
inline QString settingsPath(const QString& home)
{
    return home + "/.config/zelvora/settings.json";
}

// The default projects root of the application started on `home`.
inline QString projectsRoot(const QString& home)
{
    return home + "/Documents/Zelvora_Projects";
}

// Starts the real application offscreen on the given HOME and lets it quit by itself. Unless
// `keepSessionBus` is set it gets no session bus, so it never reaches a keyring. Only tests that
// run inside a private keyring keep the bus. `extra`
// adds to the environment or overrides it.
inline LaunchResult launch(const QString& home, int quitAfterMs = 1500, const QString& devMode = {},
                           bool keepSessionBus = false, const QProcessEnvironment& extra = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("ZELVORA_DEV_MODE");
    if (!devMode.isEmpty())
        env.insert("ZELVORA_DEV_MODE", devMode);
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_CACHE_HOME", home + "/.cache");
    env.insert("XDG_DOCUMENTS_DIR", home + "/Documents");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ZELVORA_QUIT_AFTER_MS", QString::number(quitAfterMs));
    if (!keepSessionBus)
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home + "/no-bus");
    env.remove("ZELVORA_SCREENSHOT");
    env.insert(extra);
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(ZELVORA_EXECUTABLE), {});
    LaunchResult result;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        result.output = QString::fromUtf8(process.readAll());
        return result;
    }
    result.exitCode = process.exitCode();
    result.crashed = process.exitStatus() != QProcess::NormalExit;
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file under `folder` (relative path) with a digest of its bytes.
inline QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path),
                     QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex());
    }
    return files;
}

// The binary settings file an earlier version of Zelvora wrote ("settings.dat"), holding `values`.
inline QByteArray earlierSettingsFile(const QVariantMap& values)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << quint32(0x5A4C5653) << quint32(1) << values;
    return bytes;
}

} // namespace zelvora::e2e
