#include "app/MainWindow.h"
#include "app/SheetViews.h"
#include "app/ZelvoraApp.h"
#include "platform/MemoryKeychainBackend.h"
#include "platform/SettingsStore.h"
#include "projects/KeychainManager.h"
#include "support/BlockingKeychainBackend.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QVBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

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

// The API-key sheet over a real key store on an in-memory keyring that can be held, as a keyring
// is held while it shows an unlock prompt.
struct KeySheetFixture {
    SettingsStore settings; // in memory
    std::shared_ptr<MemoryKeychainBackend> memory = std::make_shared<MemoryKeychainBackend>();
    std::shared_ptr<BlockingKeychainBackend> keyring = std::make_shared<BlockingKeychainBackend>(memory);
    KeychainManager keychain{keyring, settings, QStringLiteral("com.zelvora.test")};
    APIKeyInputView sheet{[this](const QString& key) { return keychain.storeKey(KeychainManager::APIProvider::assemblyAI, key); }};
    QSignalSpy saved{&sheet, &APIKeyInputView::saveFinished};
    QSignalSpy finished{&sheet, &QDialog::finished};

    std::optional<QByteArray> storedKey() const
    {
        return memory->item(keychain.serviceFor(KeychainManager::APIProvider::assemblyAI),
                            KeychainManager::accountFor(KeychainManager::APIProvider::assemblyAI));
    }
    QPushButton* button(const QString& text) { return buttonNamed(&sheet, text); }
    // Always lets a held keyring go, so a failing test does not leave a worker waiting.
    ~KeySheetFixture()
    {
        keyring->release();
        waitUntil([this] { return !sheet.isSaving(); }, 6000);
    }
};

} // namespace

TEST(APIKeyInputViewTest, EmptyFieldIsRefusedAtOnceAndReturnPressesSave)
{
    KeySheetFixture f;
    f.sheet.show();
    f.sheet.findChild<QLineEdit*>()->setFocus();
    QTest::keyClick(f.sheet.findChild<QLineEdit*>(), Qt::Key_Return);
    EXPECT_FALSE(f.sheet.isSaving());
    EXPECT_EQ(f.sheet.message(), "Error: API key cannot be empty");
    EXPECT_TRUE(f.sheet.showMessage());
    QLabel* message = labelWithText(&f.sheet, "Error: API key cannot be empty");
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->styleSheet().contains("red"));
    EXPECT_EQ(f.memory->storeCount(), 0);
    EXPECT_TRUE(f.sheet.isVisible());

    f.sheet.setApiKey("typed-key");
    QTest::keyClick(f.sheet.findChild<QLineEdit*>(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return f.saved.count() == 1; }));
    EXPECT_EQ(f.storedKey(), QByteArray("typed-key"));
}

TEST(APIKeyInputViewTest, ShowsWhereTheKeyWentAndClosesOnlyWhenSaved)
{
    struct Case {
        const char* name;
        const char* key;
        std::function<void(MemoryKeychainBackend&)> keyring;
        QString firstLine;
        const char* color;
        bool closes;
        const char* closeButton;
    };
    const Case cases[] = {
        {"saved", "key-1", [](MemoryKeychainBackend&) {}, "API key saved successfully", "green", true, "Cancel"},
        {"no keyring", "key-1", [](MemoryKeychainBackend& m) { m.setUnavailable(true); },
         "API key kept for this session only", "#b35900", false, "Close"},
        {"keyring refuses", "key-1",
         [](MemoryKeychainBackend& m) {
             m.setStoreFailure(KeychainResult::failure(KeychainResult::Status::Denied, "Prompt dismissed"));
         },
         "Error saving API key", "red", false, "Cancel"},
        {"only blanks", "   ", [](MemoryKeychainBackend&) {}, "Error saving API key", "red", false, "Cancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeySheetFixture f;
        c.keyring(*f.memory);
        f.sheet.show();
        f.sheet.setApiKey(c.key);
        f.sheet.saveAPIKey();
        ASSERT_TRUE(waitUntil([&] { return f.saved.count() == 1; }));
        const QStringList lines = f.sheet.message().split('\n');
        EXPECT_EQ(lines.first(), c.firstLine);
        QLabel* label = labelWithText(&f.sheet, f.sheet.message());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        QCoreApplication::processEvents();
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "the message is shown whole";
        EXPECT_TRUE(label->styleSheet().contains(c.color)) << label->styleSheet().toStdString();
        ASSERT_NE(f.button(c.closeButton), nullptr);
        if (c.closes) {
            EXPECT_EQ(f.storedKey(), QByteArray(c.key));
            EXPECT_EQ(f.finished.count(), 0) << "the success message shows for a moment";
            ASSERT_TRUE(waitUntil([&] { return f.finished.count() == 1; }, 5000));
            continue;
        }
        // The reason is shown under the first line; the sheet, the typed text and the controls stay.
        ASSERT_EQ(lines.size(), 2) << f.sheet.message().toStdString();
        EXPECT_FALSE(lines.last().isEmpty());
        EXPECT_EQ(f.sheet.apiKey(), c.key);
        QTest::qWait(1200);
        EXPECT_EQ(f.finished.count(), 0);
        EXPECT_TRUE(f.sheet.findChild<QLineEdit*>()->isEnabled());
        EXPECT_TRUE(f.button("Save")->isEnabled());
        EXPECT_TRUE(f.button(c.closeButton)->isEnabled());
        EXPECT_FALSE(f.storedKey().has_value());
    }
}

TEST(APIKeyInputViewTest, KeyringPromptKeepsTheWindowResponsiveWhileTheSheetShowsProgress)
{
    KeySheetFixture f;
    f.sheet.show();
    f.sheet.setApiKey("key-behind-a-prompt");
    f.keyring->hold(); // the keyring shows its unlock prompt and keeps the call waiting

    QElapsedTimer clock;
    clock.start();
    f.button("Save")->click();
    EXPECT_LT(clock.elapsed(), 1000) << "saving must not wait for the keyring on the GUI thread";
    ASSERT_TRUE(f.keyring->waitForWaitingCall());

    // While the keyring waits, the GUI thread keeps running timers and the sheet shows progress.
    bool timerFired = false;
    QTimer::singleShot(20, &f.sheet, [&] { timerFired = true; });
    ASSERT_TRUE(waitUntil([&] { return timerFired; }, 2000));
    EXPECT_EQ(f.keyring->waitingCalls(), 1);
    EXPECT_TRUE(f.sheet.isSaving());
    EXPECT_EQ(f.sheet.message(), "Saving…");
    EXPECT_NE(labelWithText(&f.sheet, "Saving…"), nullptr);
    auto* busy = f.sheet.findChild<QProgressBar*>();
    ASSERT_NE(busy, nullptr);
    EXPECT_TRUE(busy->isVisible());
    EXPECT_EQ(busy->maximum(), 0) << "a busy indicator, not a percentage";
    EXPECT_FALSE(f.sheet.findChild<QLineEdit*>()->isEnabled());
    EXPECT_FALSE(f.button("Save")->isEnabled());
    EXPECT_FALSE(f.button("Cancel")->isEnabled());
    QTest::keyClick(&f.sheet, Qt::Key_Escape);
    EXPECT_TRUE(f.sheet.isVisible()) << "a save under way is not cancelled";
    EXPECT_EQ(f.saved.count(), 0);

    f.keyring->release();
    ASSERT_TRUE(waitUntil([&] { return f.saved.count() == 1; }));
    EXPECT_FALSE(f.sheet.isSaving());
    EXPECT_FALSE(busy->isVisible());
    EXPECT_EQ(f.sheet.message(), "API key saved successfully");
    EXPECT_EQ(f.storedKey(), QByteArray("key-behind-a-prompt"));
    ASSERT_TRUE(waitUntil([&] { return f.finished.count() == 1; }, 5000));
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

// After a start whose settings file could not be read, the window first says so, with where the
// old file went, then asks the start-up questions again.
TEST(MainWindowTest, SettingsResetNoticeComesFirstAndOnce)
{
    SettingsStore settings;
    settings.setValue(ZelvoraApp::firstLaunchKey, true);
    ZelvoraApp app(ZelvoraApp::Environment{&settings});
    MainWindow::Sheets sheets;
    sheets.hasConsent = [] { return false; };
    MainWindow window(app, sheets);
    const QString notice = QStringLiteral("The unreadable file was kept as:\n/home/me/.config/zelvora/settings.json.unreadable.1 <b>x</b>");
    app.setShowCrashReportingConsent(true);
    app.setSettingsResetNotice(notice);
    window.show();

    ASSERT_TRUE(waitUntil([&] { return window.currentSheet() != nullptr; }));
    QDialog* told = window.currentSheet();
    EXPECT_EQ(told->windowModality(), Qt::WindowModal);
    EXPECT_EQ(told->parentWidget(), &window);
    EXPECT_EQ(told->windowTitle(), ZelvoraApp::settingsResetTitle);
    QLabel* detail = labelWithText(told, notice);
    ASSERT_NE(detail, nullptr) << "the notice is shown as it is";
    EXPECT_EQ(detail->textFormat(), Qt::PlainText);
    EXPECT_EQ(buttonNamed(told, "Save Preference"), nullptr);

    QTest::keyClick(told, Qt::Key_Return);
    EXPECT_TRUE(app.settingsResetNotice().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return window.currentSheet() != nullptr && window.currentSheet() != told; }));
    EXPECT_NE(buttonNamed(window.currentSheet(), "Save Preference"), nullptr) << "the consent question follows";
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

// A double click on an empty part of the window gives it the whole screen and the next one takes
// it back; a double click on a control is the control's. Escape and F11 leave full screen too.
TEST(MainWindowTest, FullScreenByDoubleClickOnAnEmptyPartAndBackByEscapeOrF11)
{
    SettingsStore settings;
    settings.setValue(ZelvoraApp::firstLaunchKey, true);
    ZelvoraApp app(ZelvoraApp::Environment{&settings});
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* empty = new QWidget(content);
    empty->setMinimumSize(200, 200);
    auto* button = new QPushButton(QStringLiteral("Button"), content);
    layout->addWidget(empty);
    layout->addWidget(button);
    MainWindow window(app, MainWindow::Sheets{}, content);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Both clicks of each double click, as the window system gives them.
    auto doubleClick = [&](QWidget* target) {
        QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, target->mapTo(&window, target->rect().center()));
    };
    doubleClick(empty);
    ASSERT_TRUE(waitUntil([&] { return window.isFullScreen(); })) << "a double click on the empty part did nothing";
    doubleClick(button);
    QTest::qWait(50);
    EXPECT_TRUE(window.isFullScreen()) << "a double click on a button left full screen";
    doubleClick(empty);
    ASSERT_TRUE(waitUntil([&] { return !window.isFullScreen(); }));

    struct Case {
        Qt::Key key;
        bool entersFullScreen;
    };
    for (const Case c : {Case{Qt::Key_Escape, false}, Case{Qt::Key_F11, true}}) {
        window.showFullScreen();
        ASSERT_TRUE(waitUntil([&] { return window.isFullScreen(); }));
        QTest::keyClick(&window, c.key);
        EXPECT_TRUE(waitUntil([&] { return !window.isFullScreen(); })) << "key " << c.key << " did not leave full screen";
        QTest::keyClick(&window, c.key);
        QTest::qWait(50);
        EXPECT_EQ(window.isFullScreen(), c.entersFullScreen) << "key " << c.key;
        window.showNormal();
        ASSERT_TRUE(waitUntil([&] { return !window.isFullScreen(); }));
    }
}

// The first click of a double click on a row opens a page in its place; the second lands on that
// page's empty area and is no double click on it: the window keeps its size.
TEST(MainWindowTest, ADoubleClickThatOpensAPageDoesNotTakeTheWholeScreen)
{
    SettingsStore settings;
    settings.setValue(ZelvoraApp::firstLaunchKey, true);
    ZelvoraApp app(ZelvoraApp::Environment{&settings});
    auto* pages = new QStackedWidget;
    auto* row = new QPushButton(QStringLiteral("Project"), pages);
    auto* page = new QWidget(pages);
    pages->addWidget(row);
    pages->addWidget(page);
    QObject::connect(row, &QPushButton::clicked, pages, [pages, page] { pages->setCurrentWidget(page); });
    MainWindow window(app, MainWindow::Sheets{}, pages);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPoint spot = pages->mapTo(&window, pages->rect().center());

    QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {}, spot);
    QTest::qWait(50);
    EXPECT_EQ(pages->currentWidget(), page) << "the click did not open the page";
    EXPECT_FALSE(window.isFullScreen()) << "the click that opened the page took the whole screen";

    // Both clicks on the page's empty area: full screen.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {}, spot);
    EXPECT_TRUE(waitUntil([&] { return window.isFullScreen(); })) << "a double click on the empty page did nothing";
}

// F11 is the full-screen key on every desktop; the desktop's own key, where it has one, works too.
TEST(MainWindowTest, FullScreenKeysAreF11AndTheDesktopsOwn)
{
    const QKeySequence f11(Qt::Key_F11);
    const QKeySequence mac(Qt::CTRL | Qt::META | Qt::Key_F);
    struct Case {
        QList<QKeySequence> platform;
        QList<QKeySequence> expected;
    };
    for (const Case& c : {Case{{}, {f11}}, Case{{mac}, {f11, mac}}, Case{{f11}, {f11}}, Case{{QKeySequence()}, {f11}}})
        EXPECT_EQ(MainWindow::fullScreenKeys(c.platform), c.expected) << c.platform.size() << " platform keys";
}

// The main window is dark, and so is every window opened from it: its menus and alerts read light
// on dark. A window of its own (the settings window) keeps the system's palette.
TEST(MainWindowTest, WindowsOpenedFromTheMainWindowAreDarkAndOthersAreNot)
{
    SettingsStore settings;
    settings.setValue(ZelvoraApp::firstLaunchKey, true);
    ZelvoraApp app(ZelvoraApp::Environment{&settings});
    // A view with a style sheet of its own, as the chat and the lists have.
    auto* list = new QListWidget;
    for (int i = 0; i < 200; ++i)
        list->addItem(QStringLiteral("Line %1").arg(i));
    list->setStyleSheet(QStringLiteral("QListView { background: rgb(31, 31, 31); border: none; }"));
    MainWindow window(app, MainWindow::Sheets{}, list);
    QMenu* menu = window.menuBar()->addMenu(QStringLiteral("File"));
    menu->addAction(QStringLiteral("Open"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto isDark = [](const QWidget& widget) {
        const QPalette palette = widget.palette();
        return palette.color(QPalette::Window).lightness() < 80 && palette.color(QPalette::WindowText).lightness() > 180
            && palette.color(QPalette::Base).lightness() < 80 && palette.color(QPalette::Text).lightness() > 180
            && palette.color(QPalette::ButtonText).lightness() > 180;
    };
    EXPECT_TRUE(isDark(window));
    ASSERT_TRUE(waitUntil([&] { return list->verticalScrollBar()->isVisible(); }));
    EXPECT_TRUE(isDark(*list->verticalScrollBar())) << "a scroll bar under a style sheet is light";

    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Update Error!"), QStringLiteral("Text"), QMessageBox::Ok, &window);
    alert.show();
    EXPECT_TRUE(isDark(alert)) << "an alert over the main window is light";
    alert.close();
    menu->popup(window.mapToGlobal(QPoint(10, 10)));
    EXPECT_TRUE(isDark(*menu)) << "a menu of the main window is light";
    menu->close();

    QWidget settingsWindow;
    settingsWindow.show();
    EXPECT_FALSE(isDark(settingsWindow)) << "a window of its own took the dark palette";
    QMessageBox settingsAlert(QMessageBox::Warning, QStringLiteral("Update Error!"), QStringLiteral("Text"), QMessageBox::Ok,
                              &settingsWindow);
    settingsAlert.show();
    EXPECT_FALSE(isDark(settingsAlert));
}

// Closing the last window, or the Quit command, while quitting would throw a transcription away
// asks first; Cancel (or an alert closed without an answer) keeps the window, and the work goes on.
TEST(MainWindowTest, QuittingAsksFirstWhileWorkWouldBeLost)
{
    enum class Road { closeWindow, quitCommand };
    struct Case {
        const char* name;
        Road road;
        bool workWouldBeLost;
        int answer; // the alert's answer, when asked
        bool asked;
        bool stays;     // the window stays open
        bool quitsHere; // the window ends the application itself (closing the last window without
                        // a question is left to the application, which quits with it)
    };
    const Case cases[] = {
        {"close, nothing running", Road::closeWindow, false, 0, false, false, false},
        {"close, Quit", Road::closeWindow, true, 0, true, false, true},
        {"close, Cancel", Road::closeWindow, true, 1, true, true, false},
        {"close, alert dismissed", Road::closeWindow, true, -1, true, true, false},
        {"Quit command, nothing running", Road::quitCommand, false, 0, false, true, true},
        {"Quit command, Quit", Road::quitCommand, true, 0, true, true, true},
        {"Quit command, Cancel", Road::quitCommand, true, 1, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsStore settings;
        settings.setValue(ZelvoraApp::firstLaunchKey, true);
        ZelvoraApp app(ZelvoraApp::Environment{&settings});
        MainWindow window(app, MainWindow::Sheets{});
        ScriptedAlertPresenter alerts;
        alerts.defaultAnswer = c.answer;
        int quits = 0;
        window.setQuitConfirmation({[&] { return c.workWouldBeLost; }, &alerts, [&] { ++quits; }});
        window.show();
        ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));

        if (c.road == Road::closeWindow) {
            EXPECT_EQ(window.close(), !c.stays);
        } else {
            QAction* quit = nullptr;
            for (QAction* action : window.actions()) {
                if (action->shortcut() == QKeySequence(QKeySequence::Quit))
                    quit = action;
            }
            ASSERT_NE(quit, nullptr) << "the Quit command (Ctrl+Q)";
            quit->trigger();
        }
        waitUntil([&] { return quits > 0; }, c.quitsHere ? 5000 : 200);
        EXPECT_EQ(quits, c.quitsHere ? 1 : 0);
        EXPECT_EQ(window.isVisible(), c.stays);
        ASSERT_EQ(alerts.shown.size(), c.asked ? 1 : 0);
        if (c.asked) {
            const AlertSpec& alert = alerts.shown.first();
            EXPECT_EQ(alert.messageText, "Stop the transcription and quit?");
            EXPECT_EQ(alert.informativeText, "A transcription is still running. Quitting now stops it and its progress is lost.");
            EXPECT_EQ(alert.buttons, (QStringList{"Quit", "Cancel"}));
        }
    }
}

// Another main window still open keeps the application running: closing one of two asks nothing.
TEST(MainWindowTest, ClosingOneOfTwoWindowsAsksNothing)
{
    SettingsStore settings;
    settings.setValue(ZelvoraApp::firstLaunchKey, true);
    ZelvoraApp app(ZelvoraApp::Environment{&settings});
    ScriptedAlertPresenter alerts;
    alerts.defaultAnswer = 1;
    int quits = 0;
    MainWindow first(app, MainWindow::Sheets{});
    MainWindow second(app, MainWindow::Sheets{});
    for (MainWindow* window : {&first, &second}) {
        window->setQuitConfirmation({[] { return true; }, &alerts, [&] { ++quits; }});
        window->show();
    }
    EXPECT_TRUE(second.close());
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_FALSE(first.close()) << "the last window asks, and Cancel keeps it";
    EXPECT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(quits, 0);
}
