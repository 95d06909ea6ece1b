// Starts the real application against a real keyring with a project on disk, and checks what a
// start keeps and what it deletes. Runs only inside the private keyring that
// tests/support/run-with-private-keyring.sh starts (see CMakeLists.txt).
#include "AppLaunch.h"
#include "platform/BuildConfig.h"
#include "platform/SecretServiceKeychainBackend.h"
#include "platform/SettingsStore.h"
#include "projects/KeychainManager.h"

#include <QCoreApplication>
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

TEST_F(StartupKeepsData, AnUnreadableSettingsFileKeepsEveryProjectAndKeyOnlyNoFileCleansUp)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> settingsFile; // none: no settings file at all
        bool expectCleanUp;
    };
    const Case cases[] = {
        {"garbage in the settings file", QByteArray("\x07\x13\xfe\x00zz\x01", 7), false},
        {"settings file cut short",
         QByteArray("{\n    \"com.zelvora.appVersion\": \"1.0.0\",\n    \"com.zelvora.firstLaunchCompleted\": tr"), false},
        {"no settings file: a first launch", std::nullopt, true},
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
        ASSERT_TRUE(before.contains("Interview/metadata.json") && before.contains("Interview/transcripts.db"))
            << QStringList(before.keys()).join(", ").toStdString();

        // Then the settings file is damaged, or gone.
        QFile::remove(settingsPath(home.path()));
        if (c.settingsFile)
            writeFile(settingsPath(home.path()), *c.settingsFile);

        // Long enough for the clean-up's background deletion to have run, had it been started.
        const LaunchResult result = launch(home.path(), 4000, {}, true);
        ASSERT_FALSE(result.crashed) << result.output.toStdString();
        EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
        EXPECT_EQ(result.output.contains("Cleanup triggered - First Launch"), c.expectCleanUp) << result.output.toStdString();

        const auto keychain = applicationKeychain(m_scratch);
        const SettingsStore after(settingsPath(home.path()));
        EXPECT_FALSE(after.resetAtLoad());
        EXPECT_TRUE(after.boolValue("com.zelvora.firstLaunchCompleted")) << "the flags are written anew";
        if (c.expectCleanUp) {
            EXPECT_TRUE(snapshot(projectsRoot(home.path())).isEmpty());
            EXPECT_FALSE(keychain->getAPIKey(Provider::assemblyAI));
            EXPECT_FALSE(keychain->getAPIKey(Provider::openRouter));
            continue;
        }
        EXPECT_EQ(snapshot(projectsRoot(home.path())), before) << "the project is kept byte for byte";
        EXPECT_EQ(keychain->getAPIKey(Provider::assemblyAI), QString("assembly-key-1234"));
        EXPECT_EQ(keychain->getAPIKey(Provider::openRouter), QString("router-key-5678"));
        // The old file is kept aside, byte for byte, and the log says where.
        QStringList aside = QDir(home.path() + "/.config/zelvora").entryList({"settings.json.unreadable.*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readFile(home.path() + "/.config/zelvora/" + aside[0]), *c.settingsFile);
        EXPECT_TRUE(result.output.contains("Zelvora Launch: Unreadable settings file kept as " + home.path()
                                           + "/.config/zelvora/" + aside[0]))
            << result.output.toStdString();
    }
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
