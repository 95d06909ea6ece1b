// Starts the real application against a real keyring with a project on disk, and checks that a
// start keeps the user's projects and keys whatever state the settings files are in. Runs only inside the private keyring that
// tests/support/run-with-private-keyring.sh starts (see CMakeLists.txt).
#include "AppLaunch.h"
#include "platform/BuildConfig.h"
#include "platform/SecretServiceKeychainBackend.h"
#include "platform/SettingsStore.h"
#include "projects/KeychainManager.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <memory>

using namespace zelvora;
using namespace zelvora::e2e;

namespace {

using Provider = KeychainManager::APIProvider;

// The application's own key store on the private keyring.
std::unique_ptr<KeychainManager> applicationKeychain(SettingsStore& settings)
{
    return std::make_unique<KeychainManager>(std::make_shared<SecretServiceKeychainBackend>(), settings,
                                             QString::fromLatin1(build::kBundleIdentifier));
}

// A project as Zelvora makes one: a folder with metadata.json and a transcript database, over a
// short video outside the projects root.
void makeProject(const QString& home, const QString& name)
{
    const QString video = home + "/Videos/" + name + ".mp4";
    QDir().mkpath(home + "/Videos");
    ASSERT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1",
                                           "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-shortest", video}),
              0);
    const QString folder = projectsRoot(home) + "/" + name;
    QJsonObject metadata{{"projectName", name},
                         {"videoPath", video},
                         {"createdAt", 1767268800.5},
                         {"fileSize", QFileInfo(video).size()},
                         {"duration", 1.0}};
    writeFile(folder + "/metadata.json", QJsonDocument(metadata).toJson());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder + "/transcripts.db").toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE transcripts (project_id TEXT, track INTEGER, full_text TEXT);"
                           "INSERT INTO transcripts VALUES ('Interview', 1, 'Hello and welcome.');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    writeFile(folder + "/audio_track_1.m4a", QByteArray(4096, 'a'));
}

class StartupKeepsData : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            << "run through run-with-private-keyring.sh inside dbus-run-session";
        ASSERT_TRUE(m_home.isValid());
        m_keychain = applicationKeychain(m_scratch);
        for (Provider provider : {Provider::assemblyAI, Provider::openRouter})
            m_keychain->deleteKey(provider);
    }
    void TearDown() override
    {
        for (Provider provider : {Provider::assemblyAI, Provider::openRouter})
            m_keychain->deleteKey(provider);
    }

    QTemporaryDir m_home;
    SettingsStore m_scratch; // in memory: the key store's own settings, never the application's
    std::unique_ptr<KeychainManager> m_keychain;
};

} // namespace

// No state of the settings file makes a start delete the user's data: not a missing file (the
// user reset ~/.config/zelvora), not a file without the launch flags (written by hand from the
// README), not an unreadable one.
TEST_F(StartupKeepsData, EverySettingsFileStateKeepsEveryProjectAndKey)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> settingsFile; // none: no settings file at all
        bool expectReset;                       // the file is unreadable: set aside and reported
    };
    const Case cases[] = {
        {"no settings file", std::nullopt, false},
        {"an empty object", QByteArray("{}"), false},
        {"the README's example in a new file", QByteArray(R"({
    "Zelvora.whisperEnginePath": "/opt/whisper.cpp/build/bin/whisper-cli",
    "Zelvora.whisperModelBaseURL": "https://models.example.org/whisper.cpp/"
}
)"),
         false},
        {"garbage in the settings file", QByteArray("\x07\x13\xfe\x00zz\x01", 7), true},
        {"settings file cut short",
         QByteArray("{\n    \"com.zelvora.appVersion\": \"1.0.0\",\n    \"com.zelvora.firstLaunchCompleted\": tr"), true},
        {"one member nesting 40,000 arrays",
         "{\"Zelvora.whisperEnginePath\": " + QByteArray(40000, '[') + QByteArray(40000, ']') + "}", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        makeProject(home.path(), "Interview");
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_keychain->storeKey(Provider::assemblyAI, "assembly-key-1234").outcome
                    == KeychainManager::StoreResult::Outcome::savedInKeychain);
        ASSERT_TRUE(m_keychain->storeKey(Provider::openRouter, "router-key-5678").outcome
                    == KeychainManager::StoreResult::Outcome::savedInKeychain);
        // Zelvora has run here before: its first launch is done and it has seen the project.
        {
            SettingsStore settings(settingsPath(home.path()));
            settings.setValue("Zelvora.updateFeedURL", "http://127.0.0.1:9/appcast.xml");
            settings.setValue("Zelvora.crashReportEndpoint", "http://127.0.0.1:9/report");
            settings.setValue("Zelvora.feedbackFormURL", "http://127.0.0.1:9/form");
            settings.setValue("com.zelvora.firstLaunchCompleted", true);
            settings.setValue("com.zelvora.appVersion", QString::fromLatin1(build::kAppVersion));
        }
        const LaunchResult earlier = launch(home.path(), 1500, {}, true);
        ASSERT_TRUE(earlier.output.contains("Zelvora: Continuing with existing data")) << earlier.output.toStdString();
        const QMap<QString, QByteArray> before = snapshot(projectsRoot(home.path()));
        ASSERT_TRUE(before.contains("Interview/metadata.json") && before.contains("Interview/transcripts.db")
                    && before.contains("Interview/audio_track_1.m4a"))
            << QStringList(before.keys()).join(", ").toStdString();

        // Then the settings file is gone, rewritten or damaged.
        QFile::remove(settingsPath(home.path()));
        if (c.settingsFile)
            writeFile(settingsPath(home.path()), *c.settingsFile);

        // Long enough for a background deletion to have run, had one been started.
        const LaunchResult result = launch(home.path(), 3000, {}, true);
        ASSERT_FALSE(result.crashed) << result.output.toStdString();
        EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
        EXPECT_FALSE(result.output.contains("Cleanup")) << result.output.toStdString();

        const QMap<QString, QByteArray> now = snapshot(projectsRoot(home.path()));
        EXPECT_EQ(now, before) << "the project is kept byte for byte; now: " << QStringList(now.keys()).join(", ").toStdString();
        const auto keychain = applicationKeychain(m_scratch);
        EXPECT_EQ(keychain->getAPIKey(Provider::assemblyAI), QString("assembly-key-1234"));
        EXPECT_EQ(keychain->getAPIKey(Provider::openRouter), QString("router-key-5678"));

        const SettingsStore after(settingsPath(home.path()));
        EXPECT_FALSE(after.resetAtLoad());
        EXPECT_TRUE(after.boolValue("com.zelvora.firstLaunchCompleted")) << "the flags are written anew";
        EXPECT_EQ(after.stringValue("com.zelvora.appVersion"), QString::fromLatin1(build::kAppVersion));
        QStringList aside = QDir(home.path() + "/.config/zelvora").entryList({"settings.json.unreadable.*"}, QDir::Files);
        if (!c.expectReset) {
            EXPECT_TRUE(aside.isEmpty());
            EXPECT_TRUE(result.output.contains("Zelvora: First launch - existing projects, transcripts and API keys are kept"))
                << result.output.toStdString();
            if (c.settingsFile && c.settingsFile->contains("whisperEnginePath")) {
                EXPECT_EQ(after.stringValue("Zelvora.whisperEnginePath"), "/opt/whisper.cpp/build/bin/whisper-cli");
            }
            continue;
        }
        // The old file is kept aside, byte for byte, and the log says where.
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readFile(home.path() + "/.config/zelvora/" + aside[0]), *c.settingsFile);
        EXPECT_TRUE(result.output.contains("Zelvora Launch: Unreadable settings file kept as " + home.path()
                                           + "/.config/zelvora/" + aside[0]))
            << result.output.toStdString();
    }
}

namespace {

// The files under `folder`, at any depth, whose bytes hold `text` in UTF-8, UTF-16LE or UTF-16BE.
QStringList filesHolding(const QString& folder, const QString& text)
{
    QByteArray littleEndian(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    QByteArray bigEndian = littleEndian;
    for (qsizetype i = 0; i + 1 < bigEndian.size(); i += 2)
        std::swap(bigEndian[i], bigEndian[i + 1]);
    const QByteArray forms[] = {text.toUtf8(), littleEndian, bigEndian};
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray bytes = readFile(path);
        for (const QByteArray& form : forms) {
            if (bytes.contains(form)) {
                found.append(QDir(folder).relativeFilePath(path));
                break;
            }
        }
    }
    return found;
}

} // namespace

// The earlier version kept API keys in plain text in its binary settings file. A start moves them
// into the keyring and leaves no plain-text copy on disk; the carry-over happens once, so a later
// start without the new settings file never brings back a key the user cleared.
TEST_F(StartupKeepsData, TheEarlierVersionsPlainTextKeyEndsInTheKeyringOnly)
{
    const QString plainKey = QStringLiteral("aai-plain-text-Q7v2Lx9");
    const QVariantMap values{
        {"Zelvora.updateFeedURL", "http://127.0.0.1:9/appcast.xml"},
        {"Zelvora.crashReportEndpoint", "http://127.0.0.1:9/report"},
        {"Zelvora.feedbackFormURL", "http://127.0.0.1:9/form"},
        {"com.zelvora.firstLaunchCompleted", true},
        {"com.zelvora.appVersion", "0.9.0"},
        {"Zelvora.whisperEnginePath", "/opt/earlier/whisper-cli"},
        {"fallback_assemblyai_key", plainKey},
    };
    const QByteArray old = earlierSettingsFile(values);
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString config = home.path() + "/.config";
    const QString legacy = config + "/zelvora/settings.dat";
    writeFile(legacy, old);
    ASSERT_EQ(filesHolding(config, plainKey).join(", ").toStdString(), "zelvora/settings.dat") << "the search finds the key";

    const LaunchResult first = launch(home.path(), 3000, {}, true);
    ASSERT_FALSE(first.crashed) << first.output.toStdString();
    EXPECT_EQ(first.exitCode, 0) << first.output.toStdString();
    EXPECT_TRUE(first.output.contains("Zelvora: Version update detected from 0.9.0 to ")) << first.output.toStdString();
    EXPECT_EQ(applicationKeychain(m_scratch)->getAPIKey(Provider::assemblyAI), plainKey);
    EXPECT_EQ(filesHolding(config, plainKey).join(", ").toStdString(), "") << first.output.toStdString();
    ASSERT_TRUE(QFileInfo::exists(legacy)) << "the old file is kept";
    {
        const SettingsStore carried(settingsPath(home.path()));
        EXPECT_EQ(carried.stringValue("Zelvora.whisperEnginePath"), "/opt/earlier/whisper-cli");
        EXPECT_FALSE(carried.contains("fallback_assemblyai_key"));
    }

    // The user clears the key, later resets the settings by deleting the settings file.
    ASSERT_TRUE(m_keychain->deleteKey(Provider::assemblyAI));
    QFile::remove(settingsPath(home.path()));
    const LaunchResult second = launch(home.path(), 3000, {}, true);
    ASSERT_FALSE(second.crashed) << second.output.toStdString();
    EXPECT_EQ(second.exitCode, 0) << second.output.toStdString();
    EXPECT_FALSE(applicationKeychain(m_scratch)->getAPIKey(Provider::assemblyAI)) << second.output.toStdString();
    EXPECT_EQ(filesHolding(config, plainKey).join(", ").toStdString(), "") << second.output.toStdString();
    const SettingsStore fresh(settingsPath(home.path()));
    EXPECT_FALSE(fresh.contains("Zelvora.whisperEnginePath")) << "the old file is not carried over again";
    EXPECT_TRUE(fresh.boolValue("com.zelvora.firstLaunchCompleted"));
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
