// Every place that opens a folder or a web page goes through the presenter, so a desktop with no
// file manager or browser tells the user and offers the path or address to copy.

#include "app/AlertPresenter.h"
#include "app/WidgetAlertPresenter.h"
#include "key_moments_ui/KeyMomentsView.h"
#include "settings_ui/APISettingsView.h"
#include "wiring/TranscriptionWorkflowWiring.h"
#include "workflow/TranscriptionViewModel.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace zelvora;

namespace {

// The real presenter with a desktop that opens nothing; the alert it raises is recorded, not shown.
class NoLauncherPresenter final : public WidgetAlertPresenter {
public:
    // Replaces the presenter's opener so that every open attempt is recorded and reported as
    // failed, which leads the presenter to raise its alert through runModal.
    explicit NoLauncherPresenter(QWidget* window)
        : WidgetAlertPresenter(window)
    {
        // Returning false means nothing opened. The URL is kept so the test can check which
        // address the site tried.
        setOpener([this](const QUrl& url) {
            tried.append(url);
            return false;
        });
    }
    // Records each alert and returns at once, so no dialog blocks the test.
    int runModal(const AlertSpec& alert) override
    {
        shown.append(alert);
        return 1; // "OK"
    }
    // Every URL handed to the opener, in order. Each case expects exactly one.
    QList<QUrl> tried;
    QList<AlertSpec> shown;
};

} // namespace

TEST(OpenLinksTest, EveryOpenTellsTheUserWhenNothingOpens)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // The exported file is never created. Only its path is handed to Show in Folder.
    const QString exported = temp.filePath(QStringLiteral("Talk_key_moments.fcpxml"));
    // Both Show in Folder cases expect the containing folder to be tried, not the file itself.
    const QUrl exportFolder = QUrl::fromLocalFile(temp.path());

    // site labels the case in SCOPED_TRACE output, open performs the user's action, and expected
    // is the one URL the opener must receive.
    struct Case {
        const char* site;
        std::function<void(QWidget& window, NoLauncherPresenter& alerts)> open;
        QUrl expected;
    };
    const Case cases[] = {
        {"key moments: Show in Folder after an export",
         [&](QWidget& window, NoLauncherPresenter& alerts) {
             KeyMomentsView::desktopFor(&window, &alerts).showInFolder(QUrl::fromLocalFile(exported));
         },
         exportFolder},
        {"transcript: Show in Folder after an export",
         [&](QWidget& window, NoLauncherPresenter& alerts) {
             // The workflow is wired to this window and presenter before revealFile runs. Only
             // then can the presenter record the attempt.
             wireTranscriptionWorkflow(window, alerts);
             TranscriptionViewModel::defaultDependencies().revealFile(temp.filePath(QStringLiteral("Talk_transcript.txt")));
         },
         exportFolder},
        {"API keys: Get an API key",
         [&](QWidget& window, NoLauncherPresenter& alerts) {
             APISettingsView sheet(APIKeysViewModel::Keyring{}, &alerts, {}, &window);
             auto* link = sheet.findChild<QLabel*>(QStringLiteral("getApiKeyLink"));
             ASSERT_NE(link, nullptr);
             const QString text = link->text();
             // The six added characters skip href=" itself. For text <a href="X">, start lands on
             // X, and mid takes everything up to the next quote.
             const qsizetype start = text.indexOf(QStringLiteral("href=\"")) + 6;
             emit link->linkActivated(text.mid(start, text.indexOf(QLatin1Char('"'), start) - start));
         },
         QUrl(QStringLiteral("https://openrouter.ai/keys"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site);
        // Each case gets a fresh window and presenter, so the tried and shown counts start at
        // zero.
        QWidget window;
        NoLauncherPresenter alerts(&window);
        c.open(window, alerts);
        ASSERT_EQ(alerts.tried.size(), 1);
        // Trailing slashes are stripped on both sides, so a folder URL matches whether or not it
        // ends in a slash.
        EXPECT_EQ(alerts.tried.first().adjusted(QUrl::StripTrailingSlash), c.expected.adjusted(QUrl::StripTrailingSlash));
        ASSERT_EQ(alerts.shown.size(), 1) << "the user is told nothing opened";
        // A folder is looked for as a local path in the alert text, a web page as its address.
        const QString where = c.expected.isLocalFile() ? c.expected.toLocalFile() : c.expected.toString();
        EXPECT_TRUE(alerts.shown.first().informativeText.contains(where))
            << alerts.shown.first().informativeText.toStdString();
    }
}
