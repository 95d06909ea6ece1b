/*
 * Checks the outcome of a user-requested update check. UpdateManager reads an appcast from a
 * FakeHttpServer, believes it is version 1.4.0, runs on a FakeClock and is wired to a
 * ScriptedAlertPresenter through wireUpdates. Each case waits for one updateCycleFinished, then
 * expects exactly one alert and checks its title, the start of its informative text, its buttons
 * and its style, plus the URLs that were opened.
 */
#include "app/UpdateManager.h"
#include "platform/SettingsStore.h"
#include "support/FakeClock.h"
#include "support/FakeHttpServer.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/WaitUntil.h"
#include "wiring/UpdatesWiring.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

// A feed with one release; `link` is its release page, if any.
QByteArray appcast(const QByteArray& version, const QByteArray& link)
{
    // Every case gets the same sparkle:version of 900; only the title and shortVersionString carry
    // `version`, and the link element is left out when `link` is empty.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
           "<channel><title>Zelvora</title><item><title>Zelvora "
        + version + "</title>" + (link.isEmpty() ? QByteArray() : "<link>" + link + "</link>")
        + "<sparkle:version>900</sparkle:version><sparkle:shortVersionString>" + version
        + "</sparkle:shortVersionString>"
          "<enclosure url=\"https://zelvora.app/Zelvora.tar.gz\" length=\"1\" type=\"application/octet-stream\"/>"
          "</item></channel></rss>";
}

// A check the user asks for ends in one alert that says what the feed held; the release page
// opens only when the feed names one and the user asks for it.
TEST(UpdatesWiringTest, ACheckTheUserAskedForEndsInOneAlert)
{
    // `answer` is the index of the button the presenter presses; `opened` lists the URLs the alert
    // is expected to open.
    struct Case {
        const char* name;
        QByteArray body;
        int status;
        int answer;
        const char* title;
        QString informative;
        QStringList buttons;
        bool warning;
        QList<QUrl> opened;
    };
    const QUrl releasePage(QStringLiteral("https://zelvora.app/releases/1.10.0"));
    const QStringList openOrLater{QStringLiteral("Open Release Page"), QStringLiteral("Later")};
    // The first three cases expect 1.10.0 to be newer than 1.4.0, so versions compare part by part
    // as numbers (10 > 4); a character comparison would put "1.10.0" first.
    const Case cases[] = {
        {"newer, page opened", appcast("1.10.0", releasePage.toEncoded()), 200, 0, "A new version of Zelvora is available!",
         QStringLiteral("Zelvora 1.10.0 is available; you have 1.4.0."), openOrLater, false, {releasePage}},
        {"newer, later", appcast("1.10.0", releasePage.toEncoded()), 200, 1, "A new version of Zelvora is available!",
         QStringLiteral("Zelvora 1.10.0 is available; you have 1.4.0."), openOrLater, false, {}},
        {"newer without a page", appcast("1.10.0", {}), 200, 0, "A new version of Zelvora is available!",
         QStringLiteral("Zelvora 1.10.0 is available; you have 1.4.0."), {QStringLiteral("OK")}, false, {}},
        {"same version", appcast("1.4.0", releasePage.toEncoded()), 200, 0, "You're up to date!",
         QStringLiteral("Zelvora 1.4.0 is currently the newest version available."), {QStringLiteral("OK")}, false, {}},
        {"feed missing", "gone", 404, 0, "Update Error!", QStringLiteral("An error occurred while checking for updates: "),
         {QStringLiteral("OK")}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every request gets the case's body and status, including the 404 of the missing feed.
        FakeHttpServer server([&c](const FakeHttpRequest&) { return FakeHttpResponse::text(c.body, c.status); });
        SettingsStore settings; // in memory
        UpdateManager manager(settings, server.baseUrl().toString() + "/appcast.xml", QStringLiteral("1.4.0"), nullptr,
                              std::make_shared<FakeClock>());
        ScriptedAlertPresenter alerts;
        // Answer 0 presses the first button: "Open Release Page" when there is one, otherwise
        // "OK". Answer 1 presses "Later".
        alerts.answers = {c.answer};
        wireUpdates(manager.updaterController(), alerts);

        // The spy is attached before the check starts, so the signal cannot be missed.
        QSignalSpy finished(&manager.updaterController(), &Updater::updateCycleFinished);
        manager.checkForUpdates();
        ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));

        ASSERT_EQ(alerts.shown.size(), 1) << alerts.titles().join(" | ").toStdString();
        const AlertSpec& alert = alerts.shown.first();
        EXPECT_EQ(alert.messageText, QString::fromLatin1(c.title));
        // A prefix match, because the error case appends details after the colon.
        EXPECT_TRUE(alert.informativeText.startsWith(c.informative)) << alert.informativeText.toStdString();
        EXPECT_EQ(alert.buttons, c.buttons);
        // Only the failed fetch is shown as a warning.
        EXPECT_EQ(alert.style == AlertSpec::Style::warning, c.warning);
        EXPECT_EQ(alerts.opened, c.opened);
    }
}

} // namespace
