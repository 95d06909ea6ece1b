#include "app/MainWindow.h"
#include "app/SheetViews.h"
#include "app/ZelvoraApp.h"
#include "platform/SettingsStore.h"
#include "support/WaitUntil.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

QPushButton* buttonNamed(QWidget* parent, const QString& text)
{
    for (QPushButton* button : parent->findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

QLabel* labelWithText(QWidget* parent, const QString& text)
{
    for (QLabel* label : parent->findChildren<QLabel*>()) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

struct KeyStore {
    QStringList stored;
    bool accept = true;
    APIKeyInputView::StoreKey function()
    {
        return [this](const QString& key) {
            stored.append(key);
            return accept;
        };
    }
};

} // namespace

TEST(APIKeyInputViewTest, SavesTheKeyAsTypedAndReportsTheOutcome)
{
    KeyStore keys;
    APIKeyInputView sheet(keys.function());
    sheet.show();
    QSignalSpy finished(&sheet, &QDialog::finished);

    // Return in the field presses "Save": an empty field stores nothing and says so in red.
    sheet.findChild<QLineEdit*>()->setFocus();
    QTest::keyClick(sheet.findChild<QLineEdit*>(), Qt::Key_Return);
    EXPECT_TRUE(keys.stored.isEmpty());
    EXPECT_EQ(sheet.message(), "Error: API key cannot be empty");
    EXPECT_TRUE(sheet.showMessage());
    QLabel* message = labelWithText(&sheet, "Error: API key cannot be empty");
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->styleSheet().contains("red"));
    EXPECT_TRUE(sheet.isVisible());

    // A keyring that refuses the key: red error, the sheet and the typed text stay.
    keys.accept = false;
    sheet.setApiKey("key-1");
    sheet.saveAPIKey();
    EXPECT_EQ(keys.stored, QStringList{"key-1"});
    EXPECT_EQ(sheet.message(), "Error saving API key");
    EXPECT_EQ(sheet.apiKey(), "key-1");
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 0);

    // Blanks are not trimmed away: the key is stored exactly as typed, then the sheet closes.
    keys.accept = true;
    sheet.setApiKey("   ");
    sheet.saveAPIKey();
    EXPECT_EQ(keys.stored.last(), "   ");
    EXPECT_EQ(sheet.message(), "API key saved successfully");
    message = labelWithText(&sheet, "API key saved successfully");
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->styleSheet().contains("green"));
    EXPECT_EQ(finished.count(), 0) << "the success message shows for a moment";
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 5000));
}

TEST(MainWindowTest, FirstLaunchSheetsAreWindowModalAndClosingConsentRecordsTheLaunch)
{
    SettingsStore settings; // first-launch flag absent: the welcome sheet is due too
    ZelvoraApp app(ZelvoraApp::Environment{&settings});
    int consentAnswers = 0;
    MainWindow::Sheets sheets;
    sheets.setConsent = [&](bool) { ++consentAnswers; };
    sheets.hasConsent = [] { return false; };
    MainWindow window(app, sheets);
    app.setShowCrashReportingConsent(true); // as launch handling asks on a first launch
    window.show();

    ASSERT_TRUE(waitUntil([&] { return window.currentSheet() != nullptr; }));
    QDialog* consent = window.currentSheet();
    EXPECT_EQ(consent->windowModality(), Qt::WindowModal);
    EXPECT_EQ(consent->parentWidget(), &window);
    ASSERT_NE(buttonNamed(consent, "Save Preference"), nullptr);

    // The welcome sheet comes due half a second after the window showed; it waits its turn.
    ASSERT_TRUE(waitUntil([&] { return app.showWelcomePopup(); }, 3000));
    EXPECT_EQ(window.currentSheet(), consent);

    // "Cancel" stores no answer, yet the first launch counts as done.
    buttonNamed(consent, "Cancel")->click();
    EXPECT_EQ(consentAnswers, 0);
    EXPECT_FALSE(app.showCrashReportingConsent());
    EXPECT_TRUE(settings.boolValue(ZelvoraApp::firstLaunchKey));

    ASSERT_TRUE(waitUntil([&] { return window.currentSheet() != nullptr; }));
    QDialog* welcome = window.currentSheet();
    EXPECT_EQ(welcome->windowModality(), Qt::WindowModal);
    EXPECT_NE(labelWithText(welcome, "Welcome to Zelvora!"), nullptr);
    QTest::keyClick(welcome, Qt::Key_Return);
    EXPECT_FALSE(app.showWelcomePopup());

    // The API-key sheet opens fresh on every request.
    app.setShowAPIKeyInput(true);
    ASSERT_TRUE(waitUntil([&] { return window.currentSheet() != nullptr; }));
    auto* keySheet = qobject_cast<APIKeyInputView*>(window.currentSheet());
    ASSERT_NE(keySheet, nullptr);
    EXPECT_EQ(keySheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(keySheet->apiKey().isEmpty());
    EXPECT_FALSE(keySheet->showMessage());
    buttonNamed(keySheet, "Cancel")->click();
    EXPECT_FALSE(app.showAPIKeyInput());
}

TEST(MainWindowTest, NoWelcomeSheetOnceTheFirstLaunchIsDone)
{
    SettingsStore settings;
    settings.setValue(ZelvoraApp::firstLaunchKey, true);
    ZelvoraApp app(ZelvoraApp::Environment{&settings});
    MainWindow window(app, MainWindow::Sheets{});
    window.show();
    QTest::qWait(700);
    EXPECT_FALSE(app.showWelcomePopup());
    EXPECT_EQ(window.currentSheet(), nullptr);
}
