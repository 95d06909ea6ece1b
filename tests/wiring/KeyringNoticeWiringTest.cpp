#include "app/MainWindow.h"
#include "app/SheetViews.h"
#include "app/ZelvoraApp.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsStore.h"
#include "projects/KeychainManager.h"
#include "settings_ui/APISettingsView.h"
#include "settings_ui/SettingsTestSupport.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/WaitUntil.h"
#include "wiring/KeyringNoticeWiring.h"

#include <QApplication>
#include <QThread>

#include <functional>
#include <thread>

#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

// The main window with the notice wired over it, as at a launch.
struct NoticeFixture {
    void post(const QString& message)
    {
        center.post(KeychainManager::keychainUnavailableNotification, {{QStringLiteral("message"), message}});
    }

    SettingsStore settings; // in memory
    ZelvoraApp app{ZelvoraApp::Environment{&settings}};
    MainWindow window{app, MainWindow::Sheets{}};
    NotificationCenter center;
    ScriptedAlertPresenter alerts;
    NotificationObservation notice = wireKeyringNotice(center, window, alerts);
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

} // namespace
