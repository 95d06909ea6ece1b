/*
 * End-to-end tests that start the built Zelvora executable with a temporary folder as its home and
 * check its merged console output, its exit code and the settings it leaves behind. Most tests
 * first call seedSettings, which points the update feed, crash reporting and feedback form at a
 * closed loopback port before any launch. The tests cover a plain offscreen start, a first launch
 * followed by a version change, a missing display, development-mode detection, keyring calls under
 * a preloaded slow keyring, hand-written JSON settings and carrying over the earlier binary
 * settings file.
 */
#include "AppLaunch.h"
#include "platform/BuildConfig.h"
#include "platform/SettingsStore.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zelvora::e2e;

// A fresh empty home with no seeded settings: the start must still exit with code 0 and log its
// startup line. Each expectation prints the full output when it fails.
TEST(SmokeTest, StartsOffscreenAndQuitsCleanly)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const LaunchResult result = launch(home.path());
    EXPECT_FALSE(result.crashed) << result.output.toStdString();
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains("Zelvora started")) << result.output.toStdString();
}

// Peers of the application point at a closed loopback port, so no launch reaches the network.
void seedSettings(const QString& home, const QVariantMap& values)
{
    // The folder is made before the store is opened, so the store has a place to write its file.
    QDir().mkpath(home + "/.config/zelvora");
    zelvora::SettingsStore store(settingsPath(home));
    store.setValue("Zelvora.updateFeedURL", "http://127.0.0.1:9/appcast.xml");
    store.setValue("Zelvora.crashReportEndpoint", "http://127.0.0.1:9/report");
    store.setValue("Zelvora.feedbackFormURL", "http://127.0.0.1:9/form");
    // The caller's values are written after the three loopback URLs, so a caller key with the same
    // name overrides them.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        store.setValue(it.key(), it.value());
}

TEST(SmokeTest, FirstLaunchThenVersionChange)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // An empty map leaves only the peer URLs and no launch flags, so the next start counts as a
    // first launch.
    seedSettings(home.path(), {});

    const LaunchResult first = launch(home.path());
    ASSERT_FALSE(first.crashed) << first.output.toStdString();
    EXPECT_EQ(first.exitCode, 0) << first.output.toStdString();
    EXPECT_TRUE(first.output.contains("Zelvora: First launch - existing projects, transcripts and API keys are kept"))
        << first.output.toStdString();
    // Matching the bare word "Cleanup" rejects any cleanup line at all, not only the "Cleanup
    // triggered" line checked later.
    EXPECT_FALSE(first.output.contains("Cleanup")) << first.output.toStdString();
    EXPECT_TRUE(QFileInfo(home.path() + "/Documents/Zelvora_Projects").isDir()) << "the projects root is created";
    {
        zelvora::SettingsStore store(settingsPath(home.path()));
        EXPECT_TRUE(store.boolValue("com.zelvora.firstLaunchCompleted"));
        EXPECT_FALSE(store.stringValue("com.zelvora.appVersion").isEmpty());
        // Setting the stored version back to 0.9.0 makes the next start see an update, for example
        // from 0.9.0 to the build's version, while the first-launch flag stays set.
        store.setValue("com.zelvora.appVersion", "0.9.0");
    }

    const LaunchResult second = launch(home.path());
    ASSERT_FALSE(second.crashed) << second.output.toStdString();
    EXPECT_EQ(second.exitCode, 0) << second.output.toStdString();
    EXPECT_TRUE(second.output.contains("Zelvora: Version update detected from 0.9.0 to ")) << second.output.toStdString();
    EXPECT_FALSE(second.output.contains("Cleanup triggered"));
    EXPECT_TRUE(second.output.contains("Zelvora quit"));
    zelvora::SettingsStore store(settingsPath(home.path()));
    // The second start writes its own version in place of 0.9.0.
    EXPECT_NE(store.stringValue("com.zelvora.appVersion"), "0.9.0");
}

TEST(SmokeTest, WithoutDisplayNamesXvfbRun)
{
    // Every variable that could name a display or a Qt platform is removed, and HOME is the
    // temporary folder, so the user's own settings are not read. The program must exit with a
    // nonzero code and mention xvfb-run. The 30000 ms wait makes a hung start fail the assertion.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    QTemporaryDir home;
    env.insert("HOME", home.path());
    QProcess process;
    process.setProcessEnvironment(env);
    // Merged channels let readAll see what the program writes to stderr as well.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(ZELVORA_EXECUTABLE), {});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_NE(process.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(process.readAll()).contains("xvfb-run"));
}

// The program under test runs from its build folder, as the README's run command starts it: that
// must not switch the developer menus on for every user.
TEST(SmokeTest, DevelopmentModeOnlyWhenAskedForOrInADebugBuild)
{
    struct Case {
        const char* devMode;
        bool expected;
    };
    // An empty devMode must give the build type's answer: true only in a debug build. The value
    // "1" must give true in any build.
    const Case cases[] = {{"", ZELVORA_TEST_DEBUG_BUILD != 0}, {"1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.devMode);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        seedSettings(home.path(), {});
        const LaunchResult result = launch(home.path(), 500, QString::fromLatin1(c.devMode));
        ASSERT_FALSE(result.crashed) << result.output.toStdString();
        const QString line = QStringLiteral("Zelvora: Development mode detection result: ")
            + (c.expected ? QStringLiteral("true") : QStringLiteral("false"));
        EXPECT_TRUE(result.output.contains(line)) << result.output.toStdString();
    }
}

// The real application over a keyring that takes a second per call (preloaded in place of the
// system's keyring library): at start it reads the keys on worker threads; a keyring call on the
// main thread would freeze the window behind a prompt. No start clears a key, a first launch
// neither.
TEST(SmokeTest, StartingNeverCallsTheKeyringOnTheMainThread)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    seedSettings(home.path(), {});
    const QString calls = home.filePath("keyring-calls.txt");
    QProcessEnvironment keyring;
    // The preloaded library sits in place of the system keyring. It logs each call to the given
    // file, waits 300 ms per call, and starts with one stored OpenRouter entry, so each start has
    // a key to look up.
    keyring.insert("LD_PRELOAD", QStringLiteral(ZELVORA_SLOW_KEYRING));
    keyring.insert("SLOW_KEYRING_LOG", calls);
    keyring.insert("SLOW_KEYRING_DELAY_MS", "300");
    keyring.insert("SLOW_KEYRING_SEED", "com.zelvora.Zelvora.openrouter|openrouter-api-key|sk-or-stored");
    // The seeded settings hold no launch flags, so the first start is a first launch and the
    // second is an ordinary start. Both must pass the same checks.
    for (const int launchNumber : {1, 2}) {
        SCOPED_TRACE(launchNumber);
        const LaunchResult result = launch(home.path(), 3000, {}, false, keyring);
        ASSERT_FALSE(result.crashed) << result.output.toStdString();
        EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
    }
    QFile file(calls);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the application never called the keyring";
    // The log holds one line per keyring call. There must be no "clear " call, at least two
    // "lookup " calls across the two starts, and no line marked " main ", which is a call made on
    // the main thread.
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    // Both launches read the keys they show; neither cleared one.
    EXPECT_TRUE(lines.filter(QStringLiteral("clear ")).isEmpty()) << lines.join('\n').toStdString();
    EXPECT_GE(lines.filter(QStringLiteral("lookup ")).size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral(" main ")).isEmpty()) << lines.join('\n').toStdString();
}

// Settings typed into the file by hand while Zelvora is closed are the ones the next start uses.
TEST(SmokeTest, HandWrittenSettingsAreHonouredAtTheNextStart)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The current UTC time goes into the last update check date, so the stored check counts as
    // recent.
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    // The stored version equals the build's version and the first-launch flag is true. The start
    // is then neither a first launch nor an update, and it must log "Continuing with existing
    // data".
    const QByteArray text = QStringLiteral(R"({
  "Zelvora.updateFeedURL": "http://127.0.0.1:9/appcast.xml",
  "Zelvora.crashReportEndpoint": "http://127.0.0.1:9/report",
  "Zelvora.feedbackFormURL": "http://127.0.0.1:9/form",
  "com.zelvora.firstLaunchCompleted": true,
  "com.zelvora.appVersion": "%1",
  "Zelvora.automaticallyChecksForUpdates": true,
  "Zelvora.updateCheckInterval": 604800,
  "Zelvora.lastUpdateCheckDate": "@date:%2",
  "Zelvora.whisperEnginePath": "/opt/whisper/bin/whisper-cli"
}
)")
                                .arg(QString::fromLatin1(zelvora::build::kAppVersion), now)
                                .toUtf8();
    writeFile(settingsPath(home.path()), text);

    const LaunchResult result = launch(home.path());
    ASSERT_FALSE(result.crashed) << result.output.toStdString();
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains("Zelvora: Continuing with existing data")) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains("automatic checks: true, interval: 604800 seconds")) << result.output.toStdString();
    EXPECT_FALSE(result.output.contains("Cleanup triggered"));
    zelvora::SettingsStore after(settingsPath(home.path()));
    // A false resetAtLoad means the hand-written file was read as it stands and not set aside.
    EXPECT_FALSE(after.resetAtLoad());
    EXPECT_EQ(after.stringValue("Zelvora.whisperEnginePath"), "/opt/whisper/bin/whisper-cli");
}

// The binary settings file of the earlier version: its values, the launch flags among them, carry
// over, so an update is no first launch; the old file stays, marked as carried over.
TEST(SmokeTest, TheEarlierVersionsSettingsFileCarriesOver)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QVariantMap values{
        {"Zelvora.updateFeedURL", "http://127.0.0.1:9/appcast.xml"},
        {"Zelvora.crashReportEndpoint", "http://127.0.0.1:9/report"},
        {"Zelvora.feedbackFormURL", "http://127.0.0.1:9/form"},
        {"com.zelvora.firstLaunchCompleted", true},
        {"com.zelvora.appVersion", "0.9.0"},
        {"Zelvora.showTimestamps", true},
    };
    // Only the earlier binary settings.dat exists, with no new settings file, so every value the
    // start sees must come from the carry-over.
    const QByteArray old = earlierSettingsFile(values);
    const QString legacy = home.path() + "/.config/zelvora/settings.dat";
    writeFile(legacy, old);

    const LaunchResult result = launch(home.path());
    ASSERT_FALSE(result.crashed) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains("Zelvora: Version update detected from 0.9.0 to ")) << result.output.toStdString();
    EXPECT_FALSE(result.output.contains("Cleanup triggered"));
    QVariantMap kept;
    {
        // The old file is read back in the Qt 6.4 stream format: a 32-bit magic number, a 32-bit
        // format version, then the value map. The magic number and version 1 must be unchanged.
        QDataStream in(readFile(legacy));
        in.setVersion(QDataStream::Qt_6_4);
        quint32 magic = 0;
        quint32 version = 0;
        in >> magic >> version >> kept;
        EXPECT_EQ(in.status(), QDataStream::Ok);
        EXPECT_EQ(magic, 0x5A4C5653u);
        EXPECT_EQ(version, 1u);
    }
    // take removes the carry-over marker and checks that it is a date-time. What remains must
    // equal the original map, so the start added nothing else to the old file.
    EXPECT_EQ(kept.take("com.zelvora.settingsCarriedOver").typeId(), QMetaType::QDateTime);
    EXPECT_EQ(kept, values) << "the old file keeps its settings";
    zelvora::SettingsStore carried(settingsPath(home.path()));
    EXPECT_FALSE(carried.resetAtLoad());
    EXPECT_TRUE(carried.boolValue("Zelvora.showTimestamps"));
    // The carried-over version 0.9.0 is replaced by the build's version once the update is
    // detected.
    EXPECT_EQ(carried.stringValue("com.zelvora.appVersion"), QString::fromLatin1(zelvora::build::kAppVersion));
}
