#include "app/MainWindow.h"
#include "app/SheetViews.h"
#include "app/ZelvoraApp.h"
#include "platform/MemoryKeychainBackend.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsStore.h"
#include "projects/APIKeyCache.h"
#include "projects/KeychainManager.h"
#include "settings_ui/APISettingsView.h"
#include "settings_ui/SettingsTestSupport.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/WaitUntil.h"
#include "wiring/KeyringNoticeWiring.h"

#include <QApplication>
#include <QThread>

#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

// The main window with the notice wired over it, as at a launch; `earlierReads` are the key caches
// that may have failed a read before.
struct NoticeFixture {
    explicit NoticeFixture(QList<const APIKeyCache*> earlierReads = {})
        : notice(wireKeyringNotice(center, window, alerts, earlierReads))
    {
    }

    void post(const QString& message)
    {
        center.post(KeychainManager::keychainUnavailableNotification, {{QStringLiteral("message"), message}});
    }
    void postReadFailed(const QString& message)
    {
        center.post(KeychainManager::keychainReadFailedNotification, {{QStringLiteral("message"), message}});
    }

    SettingsStore settings; // in memory
    ZelvoraApp app{ZelvoraApp::Environment{&settings}};
    MainWindow window{app, MainWindow::Sheets{}};
    NotificationCenter center;
    ScriptedAlertPresenter alerts;
    KeyringNoticeWiring notice;
};

// The key store posts from its worker; the warning is shown afterwards, on the GUI thread.
TEST(KeyringNoticeWiringTest, APostFromAWorkerIsToldOnTheWindowsTurn)
{
    NoticeFixture f;
    QThread* shownOn = nullptr;
    f.alerts.onShow = [&shownOn](const AlertSpec&) { shownOn = QThread::currentThread(); };

    std::thread worker([&f] { f.post(QStringLiteral("No keyring answered; the key lives until Zelvora quits.")); });
    worker.join();
    EXPECT_TRUE(f.alerts.shown.isEmpty()) << "shown inside the worker's post";

    ASSERT_TRUE(waitUntil([&] { return !f.alerts.shown.isEmpty(); }));
    ASSERT_EQ(f.alerts.shown.size(), 1);
    const AlertSpec& alert = f.alerts.shown.first();
    EXPECT_EQ(alert.style, AlertSpec::Style::warning);
    EXPECT_EQ(alert.messageText, "API key kept for this session only");
    EXPECT_EQ(alert.informativeText, "No keyring answered; the key lives until Zelvora quits.");
    EXPECT_EQ(shownOn, QApplication::instance()->thread());
}

// An open key sheet shows the outcome itself, so no alert is put over it; once it is closed, the
// window tells the user again.
TEST(KeyringNoticeWiringTest, AnOpenKeySheetShowsTheOutcomeItself)
{
    struct Case {
        const char* name;
        std::function<QDialog*(NoticeFixture&)> open;
    };
    const Case cases[] = {
        {"the AssemblyAI key sheet of the window",
         [](NoticeFixture& f) -> QDialog* {
             f.app.setShowAPIKeyInput(true);
             f.window.show();
             waitUntil([&f] { return qobject_cast<APIKeyInputView*>(f.window.currentSheet()) != nullptr; });
             return f.window.currentSheet();
         }},
        {"the API-keys sheet",
         [](NoticeFixture& f) -> QDialog* {
             APIKeysViewModel::Keyring keyring;
             keyring.getKey = [](KeychainManager::APIProvider) { return std::optional<QString>(); };
             auto* sheet = new APISettingsView(keyring, &f.alerts, {}, &f.window);
             sheet->setAttribute(Qt::WA_DeleteOnClose);
             f.window.show();
             sheet->open();
             waitUntil([sheet] { return QApplication::activeModalWidget() == sheet; });
             return sheet;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaitForWorkers workers;
        NoticeFixture f;
        QPointer<QDialog> sheet = c.open(f);
        ASSERT_TRUE(sheet);

        f.post(QStringLiteral("first"));
        waitUntil([] { return false; }, 200);
        EXPECT_TRUE(f.alerts.shown.isEmpty()) << f.alerts.titles().join(" | ").toStdString();

        sheet->reject();
        ASSERT_TRUE(waitUntil([&] { return !sheet && QApplication::activeModalWidget() == nullptr; }));
        f.post(QStringLiteral("second"));
        ASSERT_TRUE(waitUntil([&] { return !f.alerts.shown.isEmpty(); }));
        EXPECT_EQ(f.alerts.shown.first().informativeText, "second");
    }
}

// A key the keyring could not be read for is unknown, not missing: the user is told so, on the
// window's turn, and keys failing together while the notice is up give that one notice.
TEST(KeyringNoticeWiringTest, AFailedReadIsToldOnceWhileItsNoticeIsUp)
{
    NoticeFixture f;
    int shownDuringModal = -1;
    bool otherFailed = false;
    f.alerts.onShow = [&f, &shownDuringModal, &otherFailed](const AlertSpec&) {
        if (otherFailed)
            return;
        otherFailed = true;
        // Another key fails while the alert's modal loop runs.
        f.postReadFailed(QStringLiteral("the other key"));
        QApplication::processEvents();
        shownDuringModal = static_cast<int>(f.alerts.shown.size());
    };
    std::thread worker([&f] { f.postReadFailed(QStringLiteral("Zelvora could not read your OpenRouter API key.")); });
    worker.join();
    EXPECT_TRUE(f.alerts.shown.isEmpty()) << "shown inside the worker's post";

    ASSERT_TRUE(waitUntil([&] { return !f.alerts.shown.isEmpty(); }));
    waitUntil([] { return false; }, 100);
    ASSERT_EQ(f.alerts.shown.size(), 1) << f.alerts.titles().join(" | ").toStdString();
    EXPECT_EQ(shownDuringModal, 1);
    EXPECT_EQ(f.alerts.shown.first().style, AlertSpec::Style::warning);
    EXPECT_EQ(f.alerts.shown.first().messageText, "API key could not be read");
    EXPECT_EQ(f.alerts.shown.first().informativeText, "Zelvora could not read your OpenRouter API key.");

    // Once it is closed, a later failure is told again.
    f.alerts.onShow = {};
    f.postReadFailed(QStringLiteral("later"));
    ASSERT_TRUE(waitUntil([&] { return f.alerts.shown.size() == 2; }));
    EXPECT_EQ(f.alerts.shown.last().informativeText, "later");
}

// The first reads start before the window exists: a read that failed then is told once the
// notice is wired, though its post reached no one.
TEST(KeyringNoticeWiringTest, AReadThatFailedBeforeTheWindowIsToldAtOnce)
{
    SettingsStore keyringSettings;
    auto keyring = std::make_shared<MemoryKeychainBackend>();
    keyring->setReadFailure(KeychainResult::failure(KeychainResult::Status::Unavailable, QStringLiteral("locked")));
    KeychainManager keychain(keyring, keyringSettings, QStringLiteral("test.zelvora"));
    APIKeyCache failed(keychain, KeychainManager::APIProvider::openRouter);
    APIKeyCache answered(keychain, KeychainManager::APIProvider::assemblyAI);
    ASSERT_TRUE(std::async(std::launch::async, [&] { return failed.waitForKey(); }).get().isUnreadable());
    ASSERT_TRUE(failed.lastReadFailed());

    NoticeFixture f({&answered, &failed});
    ASSERT_TRUE(waitUntil([&] { return !f.alerts.shown.isEmpty(); }));
    waitUntil([] { return false; }, 100);
    ASSERT_EQ(f.alerts.shown.size(), 1);
    EXPECT_EQ(f.alerts.shown.first().messageText, "API key could not be read");
    EXPECT_EQ(f.alerts.shown.first().informativeText, KeychainManager::readFailedMessage(KeychainManager::APIProvider::openRouter));

    // Keys that are known, or not asked for yet, are not told about.
    NoticeFixture quiet({&answered});
    waitUntil([] { return false; }, 100);
    EXPECT_TRUE(quiet.alerts.shown.isEmpty());
}

} // namespace
