/*
 * Exercises the settings screens and their view models against an in-memory settings store: update
 * checks, choosing and resetting the projects folder, transcription defaults and notices, and the
 * settings window's tabs. Most tests build a SettingsFixture or UserFixture, whose lambdas count
 * or record each call the code under test makes. They then drive a view model directly or click a
 * view's controls, and compare store snapshots, recorded updater calls and signal spies. Deferred
 * steps, such as the picker request and keyring answers from worker threads, are awaited with
 * waitUntil or processEvents instead of being assumed to finish at once.
 */
#include "platform/MemoryKeychainBackend.h"
#include "projects/APIKeyCache.h"
#include "support/BlockingKeychainBackend.h"
#include "key_moments/KeyMomentsService.h"
#include "settings_ui/AppSettingsView.h"
#include "settings_ui/DirectoryPickerView.h"
#include "settings_ui/TranscriptionSettingsViewModel.h"
#include "settings_ui/UpdateSettingsView.h"
#include "settings_ui/UpdateSettingsViewModel.h"
#include "settings_ui/UserSettingsView.h"
#include "settings_ui/UserSettingsViewModel.h"
#include "support/WaitUntil.h"
#include "SettingsTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

// MARK: - Update settings

TEST(UpdateSettingsTest, IntervalChoiceForStoredSeconds)
{
    // Each stored interval in seconds maps to the frequency the picker shows. The cases sit on and
    // just past the day (86400) and week (604800) limits, so 604800 still reads weekly while
    // 604801 is the first monthly value. NaN falls back to daily.
    const struct {
        double seconds;
        UpdateFrequency shown;
    } cases[] = {
        {3600, UpdateFrequency::daily},          {86400, UpdateFrequency::daily},
        {2 * 86400, UpdateFrequency::weekly},    {604800, UpdateFrequency::weekly},
        {604801, UpdateFrequency::monthly},      {2592000, UpdateFrequency::monthly},
        {std::nan(""), UpdateFrequency::daily},
    };
    // The seconds value is streamed into the failure message because the table rows carry no
    // names.
    for (const auto& c : cases)
        EXPECT_EQ(UpdateSettingsViewModel::frequencyForSeconds(c.seconds), c.shown) << c.seconds;
}

// Nothing stored reads as automatic checks off in the store and on the screen, and showing the
// screen (whatever is stored) rewrites no setting and tells the updater nothing.
TEST(UpdateSettingsTest, ShowingTheScreenRewritesNothing)
{
    // 0 means nothing is stored. 172800 (two days) and 5000000 fall in the weekly and monthly
    // ranges of the table above.
    for (double stored : {0.0, 172800.0, 5000000.0}) {
        // A fresh fixture for each value, so each pass starts from an empty store with no recorded
        // updater calls.
        SettingsFixture f;
        if (stored > 0) {
            f.store.setValue(UserSettingsManager::updateCheckIntervalKey, stored);
            f.store.setValue(UserSettingsManager::automaticallyChecksForUpdatesKey, true);
        }
        // Built after the values are written, so that it starts from them and not from the empty
        // store the fixture's own manager saw.
        UserSettingsManager settings(f.store, f.resources);
        // Taken before the view exists, so any write made while building or showing the view shows
        // up as a difference.
        const QVariantMap before = f.snapshot();
        UpdateSettingsView view(&settings, {});
        view.show();
        EXPECT_EQ(f.snapshot(), before);
        EXPECT_TRUE(f.updaterAutomatic.isEmpty());
        EXPECT_TRUE(f.updaterInterval.isEmpty());
        // With nothing stored, the picker is disabled but still reads daily, and the last-checked
        // label stays hidden.
        if (stored == 0) {
            EXPECT_FALSE(view.automaticToggle()->isChecked());
            EXPECT_FALSE(view.intervalPicker()->isEnabled());
            EXPECT_EQ(view.intervalPicker()->currentText(), QStringLiteral("daily"));
            EXPECT_TRUE(view.lastCheckedLabel()->isHidden());
        } else {
            EXPECT_TRUE(view.automaticToggle()->isChecked());
            // The expected text comes from the same mapping the first test checks, so 172800 must
            // show as weekly.
            EXPECT_EQ(view.intervalPicker()->currentText(),
                      rawValue(UpdateSettingsViewModel::frequencyForSeconds(stored)));
        }
    }
}

// The last check reads in the locale's medium date style with its short time style.
TEST(UpdateSettingsTest, LastCheckedInTheLocalesMediumDateAndShortTime)
{
    SettingsFixture f;
    // The last check is stored in UTC. Only the date is pinned below, because the shown hour
    // follows the machine's time zone.
    f.store.setValue(UserSettingsManager::lastUpdateCheckDateKey, QDateTime(QDate(2026, 3, 5), QTime(12, 0, 30), QTimeZone::utc()));
    UserSettingsManager settings(f.store, f.resources);
    // The current default locale is kept so it can be restored right after the label is read, and
    // later tests keep their locale.
    const QLocale before;
    // The pattern below expects German day.month.year order with a two-digit hour and minute.
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    UpdateSettingsView view(&settings, {});
    view.show();
    const QString shown = view.lastCheckedLabel()->text();
    QLocale::setDefault(before);
    EXPECT_FALSE(view.lastCheckedLabel()->isHidden());
    // The time is matched only as two digits each, because the local-zone hour and minute vary
    // between machines.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^Last checked: 05\.03\.2026, \d{2}:\d{2}$)")).match(shown).hasMatch())
        << shown.toStdString();
}

// Each control writes the store and forwards the same value once to the updater hooks. 2592000 is
// the monthly interval in seconds (30 days).
TEST(UpdateSettingsTest, ControlsStoreAndReachTheUpdater)
{
    SettingsFixture f;
    int checks = 0;
    // The check-now callback only counts calls, so the button can be checked without an updater.
    UpdateSettingsView view(&f.settings, [&checks] { ++checks; });
    view.show();
    // The fixture's store starts empty, so this first click turns automatic checks on.
    view.automaticToggle()->click();
    EXPECT_TRUE(f.store.boolValue(UserSettingsManager::automaticallyChecksForUpdatesKey));
    EXPECT_EQ(f.updaterAutomatic, QList<bool>{true});
    EXPECT_TRUE(view.intervalPicker()->isEnabled());
    // Set through the view model instead of the picker, so the stored and forwarded numbers come
    // from the model's own frequency-to-seconds mapping.
    view.viewModel().setUpdateCheckInterval(UpdateFrequency::monthly);
    EXPECT_EQ(f.store.doubleValue(UserSettingsManager::updateCheckIntervalKey), 2592000.0);
    EXPECT_EQ(f.updaterInterval, QList<double>{2592000.0});
    // Turning checks off disables the picker but keeps the chosen interval shown.
    view.automaticToggle()->click();
    EXPECT_FALSE(view.intervalPicker()->isEnabled());
    EXPECT_EQ(view.intervalPicker()->currentText(), QStringLiteral("monthly"));
    view.checkNowButton()->click(); // also while automatic checks are off
    EXPECT_EQ(checks, 1);
}

// MARK: - User settings

struct UserFixture : SettingsFixture {
    // Counters for each callback the view model can make, so tests can assert how often a
    // connection close, a cache clear or a folder reset happened.
    int closed = 0;
    int cacheCleared = 0;
    int directoryResets = 0;
    // current, custom and usingCustom are what the folder callbacks report; each consistency case
    // sets them before building a model.
    QString current;
    // Returned by the default-directory callback; the consistency report compares the current path
    // against it when no custom folder is used.
    QString defaultRoot = QStringLiteral("/home/u/Documents/Zelvora_Projects");
    std::optional<QString> custom;
    bool usingCustom = false;

    // The callbacks capture this fixture by pointer, so the fixture must outlive any view model
    // given them, and later edits to its fields are seen by those callbacks.
    UserSettingsViewModel::Dependencies deps()
    {
        UserSettingsViewModel::Dependencies d;
        d.settings = &settings;
        d.userDefaults = &store;
        d.folders.getDefaultProjectsDirectory = [this] { return defaultRoot; };
        d.folders.getProjectsDirectory = [this] { return current; };
        d.folders.isUsingCustomDirectory = [this] { return usingCustom; };
        d.folders.getCustomDirectory = [this] { return custom; };
        d.folders.resetToDefaultDirectory = [this] { ++directoryResets; };
        d.clearProjectsDirectoryCache = [this] { ++cacheCleared; };
        d.closeAllConnections = [this] { ++closed; };
        return d;
    }
};

// Each mix of custom flag, stored custom path and current path decides the report's last line. For
// example, custom on with /c stored but /d current ends in the mismatch warning, and custom on
// with no stored path ends at "Not set".
TEST(UserSettingsTest, ConsistencyReport)
{
    const struct {
        bool usingCustom;
        std::optional<QString> custom;
        QString current;
        QString lastLine;
    } cases[] = {
        {true, QStringLiteral("/c"), QStringLiteral("/c"), QStringLiteral("✅ Paths are consistent with custom directory setting.")},
        {true, QStringLiteral("/c"), QStringLiteral("/d"),
         QStringLiteral("⚠️ WARNING: Custom directory path mismatch! The app may be using inconsistent paths.")},
        {true, std::nullopt, QStringLiteral("/d"), QStringLiteral("Custom directory: Not set")},
        {false, std::nullopt, QStringLiteral("/home/u/Documents/Zelvora_Projects"),
         QStringLiteral("✅ Paths are consistent with default directory setting.")},
        {false, std::nullopt, QStringLiteral("/x"),
         QStringLiteral("⚠️ WARNING: Default directory path mismatch! The app may be using inconsistent paths.")},
    };
    for (const auto& c : cases) {
        UserFixture f;
        f.usingCustom = c.usingCustom;
        f.custom = c.custom;
        f.current = c.current;
        UserSettingsViewModel model(f.deps());
        // Attached before the check so that the one alert it raises is counted.
        QSignalSpy alerts(&model, &UserSettingsViewModel::infoAlert);
        const QString report = model.checkDirectoryConsistency();
        EXPECT_TRUE(report.startsWith(QStringLiteral("Directory Settings:\n\nUsing custom directory: ")));
        EXPECT_TRUE(report.contains(QStringLiteral("Current directory: ") + c.current + QLatin1Char('\n')));
        // trimmed() drops the trailing newline, so the last split element is the verdict line and
        // not an empty string.
        EXPECT_EQ(report.trimmed().split(QLatin1Char('\n')).last(), c.lastLine) << report.toStdString();
        // ASSERT stops the case before at(0) is read when no alert came.
        ASSERT_EQ(alerts.count(), 1);
        EXPECT_EQ(alerts.at(0).at(0).toString(), QStringLiteral("Directory Check"));
    }
}

// Turning the toggle on without a folder asks for the picker a moment later and stores nothing;
// a chosen folder is stored by the settings store alone; turning it off stores that.
TEST(UserSettingsTest, ToggleAndChosenFolder)
{
    UserFixture f;
    QTemporaryDir folder;
    UserSettingsViewModel model(f.deps());
    // Called before any change, as when a screen is shown.
    model.appear();
    QSignalSpy picker(&model, &UserSettingsViewModel::directoryPickerRequested);
    const QVariantMap before = f.snapshot();
    model.setUseCustomDirectory(true);
    // The picker request is deferred: none arrives right after the toggle, and exactly one arrives
    // within two seconds.
    EXPECT_EQ(picker.count(), 0);
    ASSERT_TRUE(waitUntil([&] { return picker.count() == 1; }, 2000));
    // Turning the toggle on stores nothing until a folder is actually chosen.
    EXPECT_EQ(f.snapshot(), before);
    EXPECT_EQ(model.shownPath(), QStringLiteral("No directory selected"));

    // A real temporary folder, so the store accepts it. The store then writes the path, a bookmark
    // key and the flag, and the model clears the cached projects directory at least once.
    ASSERT_TRUE(model.directoryChosen(folder.path()));
    EXPECT_TRUE(f.settings.directorySettings().useCustomDirectory);
    EXPECT_EQ(f.store.stringValue(UserSettingsManager::customProjectDirectoryPathKey), folder.path());
    EXPECT_TRUE(f.store.contains(UserSettingsManager::customDirectoryBookmarkKey));
    EXPECT_EQ(model.customDirectoryPath(), folder.path());
    EXPECT_GE(f.cacheCleared, 1);

    model.setUseCustomDirectory(false);
    EXPECT_FALSE(f.settings.directorySettings().useCustomDirectory);
    // The default of true makes this fail if the key is missing, so the off state must actually be
    // written.
    EXPECT_FALSE(f.store.boolValue(UserSettingsManager::useCustomProjectDirectoryKey, true));
    EXPECT_TRUE(model.customDirectoryPath().isEmpty());
}

// A folder the store refuses is reported, and the screen goes back to what the store holds.
TEST(UserSettingsTest, RefusedFolderIsReportedAndTheScreenReverts)
{
    UserFixture f;
    UserSettingsViewModel model(f.deps());
    model.appear();
    model.setUseCustomDirectory(true);
    QSignalSpy alerts(&model, &UserSettingsViewModel::infoAlert);
    const QVariantMap before = f.snapshot();
    // A path inside a folder that does not exist, so the store refuses it and directoryChosen
    // returns false.
    EXPECT_FALSE(model.directoryChosen(QDir::temp().filePath(QStringLiteral("zelvora-no-such-folder/deeper"))));
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.at(0).at(0).toString(), QStringLiteral("Projects Folder Not Changed"));
    // The model falls back to the stored state: toggle off and no path, even though the toggle was
    // turned on above.
    EXPECT_FALSE(model.useCustomDirectory());
    EXPECT_TRUE(model.customDirectoryPath().isEmpty());
    // Compared with the snapshot taken just before the refused choice, so nothing was written.
    EXPECT_EQ(f.snapshot(), before);
}

// The picker hands the folder on and writes nothing itself: the settings store is the one writer
// of the folder's keys.
TEST(UserSettingsTest, PickerHandsTheFolderOnWithoutStoringIt)
{
    UserFixture f;
    QTemporaryDir folder;
    RecordingAlerts alerts;
    // The folder-panel callback returns the temporary folder at once without showing any dialog.
    UserSettingsView view(f.deps(), &alerts, [&folder](QWidget*) -> std::optional<QString> { return folder.path(); });
    view.show();
    view.customDirectoryToggle()->click();
    // The picker sheet opens some time after the toggle click. Choosing closes it, and the close
    // is awaited the same way.
    ASSERT_TRUE(waitUntil([&] { return view.picker() != nullptr; }, 2000));
    view.picker()->chooseButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view.picker() == nullptr; }, 2000));
    // The label's tooltip carries the full chosen path.
    EXPECT_EQ(view.pathLabel()->toolTip(), folder.path());
    EXPECT_TRUE(f.settings.directorySettings().useCustomDirectory);
    // No alert, so the store accepted the folder on the first try.
    EXPECT_TRUE(alerts.shown.isEmpty());

    // Cancelling the panel closes the sheet and changes nothing.
    DirectoryPickerView cancelled([](QWidget*) { return std::optional<QString>(); });
    QSignalSpy selected(&cancelled, &DirectoryPickerView::directorySelected);
    // The panel returns nothing, so no directorySelected is emitted and the dialog ends rejected.
    cancelled.selectDirectory();
    EXPECT_EQ(selected.count(), 0);
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
}

// The full reset stores the reset's update values and hands them to the updater; the folder reset
// removes every folder key and leaves the store without a custom folder.
TEST(UserSettingsTest, ResetsWriteTheirValuesEverywhere)
{
    UserFixture f;
    QTemporaryDir folder;
    UserSettingsViewModel model(f.deps());
    // A custom folder is chosen first, so the full reset has a folder to turn off.
    ASSERT_TRUE(model.directoryChosen(folder.path()));
    f.settings.setTextSize(InterfaceSettings::TextSize::large);
    // Cleared so that only the reset's own calls to the updater are counted.
    f.updaterAutomatic.clear();
    f.updaterInterval.clear();
    model.resetAllSettings();
    EXPECT_TRUE(f.settings.updateSettings().automaticallyChecksForUpdates);
    EXPECT_TRUE(f.store.boolValue(UserSettingsManager::automaticallyChecksForUpdatesKey));
    // 86400 seconds is the daily interval that the reset writes and forwards.
    EXPECT_EQ(f.store.doubleValue(UserSettingsManager::updateCheckIntervalKey), 86400.0);
    EXPECT_EQ(f.updaterAutomatic, QList<bool>{true});
    EXPECT_EQ(f.updaterInterval, QList<double>{86400.0});
    // The text size set to large above goes back to medium.
    EXPECT_EQ(f.settings.interfaceSettings().textSize, InterfaceSettings::TextSize::medium);
    EXPECT_FALSE(model.useCustomDirectory());

    ASSERT_TRUE(model.directoryChosen(folder.path()));
    // Every folder key gets a value, so the folder reset must remove each key and not only the
    // ones the folder choice wrote.
    for (const QString& key : UserSettingsViewModel::directorySettingsKeys())
        f.store.setValue(key, QStringLiteral("x"));
    // Attached after the setup writes, so only the reset's alert is counted.
    QSignalSpy alerts(&model, &UserSettingsViewModel::infoAlert);
    model.resetDirectorySettings();
    for (const QString& key : UserSettingsViewModel::directorySettingsKeys())
        EXPECT_FALSE(f.store.contains(key)) << key.toStdString();
    EXPECT_FALSE(f.settings.directorySettings().useCustomDirectory);
    // The fixture's own folder-reset callback runs exactly once, and connections are closed at
    // least once.
    EXPECT_EQ(f.directoryResets, 1);
    EXPECT_GE(f.closed, 1);
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.at(0).at(0).toString(), QStringLiteral("Settings Reset"));
}

// A full reset that turns the shown toggle off runs the toggle's change handler: the store is
// told once more that no custom folder is used, and schedules its own folder reset.
TEST(UserSettingsTest, AFullResetTellsTheStoreTheToggleWentOff)
{
    UserFixture f;
    QTemporaryDir folder;
    UserSettingsViewModel model(f.deps());
    ASSERT_TRUE(model.directoryChosen(folder.path()));
    ASSERT_TRUE(model.useCustomDirectory());
    int storeResets = 0;
    UserSettingsManager::ProjectDirectoryHooks hooks;
    hooks.resetToDefaultDirectory = [&storeResets] { ++storeResets; };
    // Replaces the store's folder-reset hook with a counter, so both resets described below can be
    // seen.
    f.settings.setProjectDirectoryHooks(hooks);
    model.resetAllSettings();
    // Lets the folder reset that the toggle's handler schedules run before the count is read.
    QCoreApplication::processEvents();
    EXPECT_FALSE(model.useCustomDirectory());
    // The key must be present and false, not just absent, because the toggle's handler stores the
    // off state again.
    ASSERT_TRUE(f.store.contains(UserSettingsManager::useCustomProjectDirectoryKey));
    EXPECT_FALSE(f.store.boolValue(UserSettingsManager::useCustomProjectDirectoryKey));
    EXPECT_EQ(storeResets, 2) << "the reset's own, then the one the toggle's handler schedules";
}

TEST(UserSettingsTest, TextSizeControlsStoreAndLabel)
{
    UserFixture f;
    RecordingAlerts alerts;
    UserSettingsView view(f.deps(), &alerts, {});
    view.show();
    // Large text gives a 16-point transcript font in the label.
    view.viewModel().setTextSize(InterfaceSettings::TextSize::large);
    // The store keeps the size as its lowercase name.
    EXPECT_EQ(f.store.stringValue(UserSettingsManager::textSizeKey), QStringLiteral("large"));
    EXPECT_EQ(view.fontSizeLabel()->text(), QStringLiteral("Transcript Font Size: 16"));
}

// The text-size picker carries its title "Text Size" on screen, beside its segments.
TEST(UserSettingsTest, TextSizePickerShowsItsTitle)
{
    UserFixture f;
    RecordingAlerts alerts;
    UserSettingsView view(f.deps(), &alerts, {});
    view.show();
    QLabel* title = nullptr;
    // Looks through every child label for the exact title; if several match, the last one found is
    // kept.
    for (QLabel* label : view.findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("Text Size"))
            title = label;
    }
    ASSERT_NE(title, nullptr) << "no visible title on the picker";
    EXPECT_TRUE(title->isVisible());
    // The title's buddy must be the first segment, which ties the label to the picker.
    auto* small = qobject_cast<QPushButton*>(title->buddy());
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->text(), QStringLiteral("Small"));
    // Both rectangles are mapped into the view's coordinates, so their positions can be compared
    // directly.
    const QRect titleRect(title->mapTo(&view, QPoint()), title->size());
    const QRect smallRect(small->mapTo(&view, QPoint()), small->size());
    // The title must end left of the Small segment.
    EXPECT_LT(titleRect.right(), smallRect.left()) << "the title is not at the picker's leading side";
    // It must also overlap the horizontal band the segments occupy across the whole view width, so
    // it sits on the same row.
    EXPECT_TRUE(titleRect.intersects(QRect(0, smallRect.top(), view.width(), smallRect.height()))) << "the title is not beside the segments";
}

// MARK: - Transcription settings

TEST(TranscriptionSettingsTest, DefaultOptionReadsAndStores)
{
    // Missing or unknown stored text shows as cloud. Only the two exact local names select a local
    // option.
    const struct {
        std::optional<QString> stored;
        TranscriptionOption shown;
    } cases[] = {
        {std::nullopt, TranscriptionOption::cloud},
        {QStringLiteral("fast_local"), TranscriptionOption::fastLocal},
        {QStringLiteral("accurate_local"), TranscriptionOption::accurateLocal},
        {QStringLiteral("something-else"), TranscriptionOption::cloud},
    };
    for (const auto& c : cases) {
        SettingsStore store;
        if (c.stored)
            store.setValue(TranscriptionSettingsViewModel::defaultTranscriptionOptionKey, *c.stored);
        // Only the store is given; the other three dependencies are left empty.
        TranscriptionSettingsViewModel model({&store, {}, {}, {}});
        model.appear();
        EXPECT_EQ(model.defaultOption(), c.shown);
        // Showing never rewrites the stored text.
        EXPECT_EQ(store.contains(TranscriptionSettingsViewModel::defaultTranscriptionOptionKey), c.stored.has_value());
    }
    // A fresh store for the write check, so the cases above leave nothing behind.
    SettingsStore store;
    TranscriptionSettingsViewModel model({&store, {}, {}, {}});
    model.setDefaultOption(TranscriptionOption::accurateLocal);
    // Options are stored as snake_case text.
    EXPECT_EQ(store.stringValue(TranscriptionSettingsViewModel::defaultTranscriptionOptionKey), QStringLiteral("accurate_local"));
    EXPECT_TRUE(TranscriptionSettingsViewModel::optionDescription(model.defaultOption()).startsWith(QStringLiteral("Uses a larger model")));
}

TEST(TranscriptionSettingsTest, NoticesAndKeyMomentOptions)
{
    WaitForWorkers workers;
    SettingsStore store;
    bool models = false;
    auto memory = std::make_shared<MemoryKeychainBackend>();
    // The blocking wrapper passes calls on to an in-memory keyring once it is released.
    auto blocking = std::make_shared<BlockingKeychainBackend>(memory);
    KeychainManager keychain(blocking, store, QStringLiteral("test.zelvora"));
    APIKeyCache keys(keychain, KeychainManager::APIProvider::assemblyAI);
    TranscriptionSettingsViewModel::Dependencies deps;
    deps.userDefaults = &store;
    deps.localModelsAvailable = [&models] { return models; };
    deps.assemblyAIKey = &keys;
    // A factory, so the model builds its own key-moments service that reads the same store.
    deps.makeKeyMomentsService = [&store] {
        KeyMomentsService::Dependencies d;
        d.settings = &store;
        return std::make_unique<KeyMomentsService>(d);
    };
    TranscriptionSettingsViewModel model(deps);
    // While the keyring has not answered, no missing key is claimed; its answer shows.
    blocking->hold();
    model.appear();
    // Waits until the model's keyring read is really held on another thread before checking the
    // interim state.
    ASSERT_TRUE(blocking->waitForWaitingCall());
    EXPECT_FALSE(model.localModelsAvailable());
    // While the read is held, the key counts as configured, so no missing-key notice shows yet.
    EXPECT_TRUE(model.cloudApiKeyConfigured());
    blocking->release();
    // The empty in-memory keyring answers "no key" once released, and the notice appears.
    EXPECT_TRUE(waitUntil([&] { return !model.cloudApiKeyConfigured(); }));

    // A key saved elsewhere (the keys sheet this screen opens) takes the notice away.
    models = true;
    // The change signal must come from the save through the shared cache, before the screen is
    // shown again.
    QSignalSpy changes(&model, &TranscriptionSettingsViewModel::changed);
    keys.store(QStringLiteral("k"));
    EXPECT_TRUE(waitUntil([&] { return model.cloudApiKeyConfigured(); }));
    EXPECT_FALSE(changes.isEmpty());
    // Showing again asks the models callback again, which now answers true.
    model.appear();
    EXPECT_TRUE(model.localModelsAvailable());
    // A key deleted elsewhere brings it back; each showing reads the models again.
    keys.remove();
    models = false;
    model.appear();
    EXPECT_FALSE(model.localModelsAvailable());
    EXPECT_TRUE(waitUntil([&] { return !model.cloudApiKeyConfigured(); })) << "a deleted key still counts as configured";

    // Chunking defaults to on when nothing is stored. Turning it off writes false under the
    // key-moments service's key.
    EXPECT_TRUE(model.useChunking());
    model.setUseChunking(false);
    // The default of true makes a missing key fail this check.
    EXPECT_FALSE(store.boolValue(KeyMomentsService::useChunkingKey, true));
    EXPECT_FALSE(model.useChunking());
    model.setUseSimplifiedQuoteMatching(false);
    EXPECT_FALSE(model.useSimplifiedQuoteMatching());
}

// MARK: - Settings window

TEST(AppSettingsViewTest, TabsOpenTheirScreens)
{
    // Builds a screen factory whose widget carries the given object name, so the test can tell
    // which screen was built.
    auto named = [](const char* name) {
        return [name](QWidget* parent) {
            auto* widget = new QWidget(parent);
            widget->setObjectName(QString::fromLatin1(name));
            return widget;
        };
    };
    // The debug tab without development mode builds no screen and selects no tab. With development
    // mode on, the developer screen appears and the sidebar has five rows instead of three.
    const struct {
        bool development;
        SettingsTab tab;
        const char* screen; // nullptr: the placeholder
        int rows;
    } cases[] = {
        {false, SettingsTab::user, "user", 3},
        {false, SettingsTab::transcription, "transcription", 3},
        {false, SettingsTab::updates, "updates", 3},
        {false, SettingsTab::debug, nullptr, 3},
        {true, SettingsTab::debug, "developer", 5},
    };
    for (const auto& c : cases) {
        // The fields are, in order: user, transcription, updates and developer factories, then the
        // development flag.
        AppSettingsView::Screens screens{named("user"), named("transcription"), named("updates"), named("developer"), c.development};
        AppSettingsView view(screens, c.tab);
        EXPECT_EQ(view.sidebar()->count(), c.rows);
        if (c.screen) {
            ASSERT_NE(view.currentScreen(), nullptr);
            EXPECT_EQ(view.currentScreen()->objectName(), QString::fromLatin1(c.screen));
            EXPECT_EQ(view.selectedTab(), c.tab);
        } else {
            EXPECT_EQ(view.currentScreen(), nullptr);
            EXPECT_FALSE(view.selectedTab().has_value());
        }
    }
    // Selecting another row and coming back builds the screen again.
    int built = 0;
    // The user factory counts its builds; the developer factory is empty and development is off.
    AppSettingsView::Screens screens{[&built](QWidget* p) {
                                         ++built;
                                         return new QWidget(p);
                                     },
                                     named("t"), named("u"), {}, false};
    AppSettingsView view(screens, SettingsTab::user);
    view.select(SettingsTab::updates);
    view.select(SettingsTab::user);
    // Two builds, one when the view opens on user and one on coming back from updates, so screens
    // are not kept between selections.
    EXPECT_EQ(built, 2);
}

// Every settings window shares one projects-folder settings object: the first window makes it,
// later windows take it, and closing the windows leaves it alive.
TEST(AppSettingsViewTest, OneDirectorySettingsObjectOutlivesTheWindows)
{
    // Must still be null here, so no earlier code in this process may have opened a settings
    // window.
    ASSERT_EQ(AppSettingsView::sharedDirectorySettings(), nullptr);
    int made = 0;
    AppSettingsView::Screens screens;
    screens.user = screens.transcription = screens.updates = [](QWidget* parent) { return new QWidget(parent); };
    // Counts factory calls; a bare QObject is enough to follow who owns it.
    screens.directorySettings = [&made]() -> QObject* {
        ++made;
        return new QObject;
    };
    // QPointer turns null if its object is deleted, which shows whether closing the windows
    // destroyed it.
    QPointer<QObject> shared;
    {
        AppSettingsView first(screens, SettingsTab::user);
        shared = AppSettingsView::sharedDirectorySettings();
        // The second window takes the existing object, so the factory has still run only once.
        AppSettingsView second(screens, SettingsTab::updates);
        EXPECT_EQ(AppSettingsView::sharedDirectorySettings(), shared.data());
    }
    // Opened after both earlier windows are destroyed, yet it still gets the same object.
    AppSettingsView later(screens, SettingsTab::transcription);
    EXPECT_EQ(made, 1);
    ASSERT_FALSE(shared.isNull()) << "the shared object went with its window";
    EXPECT_EQ(AppSettingsView::sharedDirectorySettings(), shared.data());
}

} // namespace
