#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct LaunchResult {
    int exitCode = -1;
    bool crashed = false;
    QString output;
};

// Starts the real application offscreen on the given HOME and lets it quit by itself.
LaunchResult launch(const QString& home, int quitAfterMs = 1500)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_CACHE_HOME", home + "/.cache");
    env.insert("XDG_DOCUMENTS_DIR", home + "/Documents");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ZELVORA_QUIT_AFTER_MS", QString::number(quitAfterMs));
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

} // namespace

TEST(SmokeTest, StartsOffscreenAndQuitsCleanly)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const LaunchResult result = launch(home.path());
    EXPECT_FALSE(result.crashed) << result.output.toStdString();
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains("Zelvora started")) << result.output.toStdString();
}

TEST(SmokeTest, WithoutDisplayNamesXvfbRun)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    QTemporaryDir home;
    env.insert("HOME", home.path());
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(ZELVORA_EXECUTABLE), {});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_NE(process.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(process.readAll()).contains("xvfb-run"));
}
