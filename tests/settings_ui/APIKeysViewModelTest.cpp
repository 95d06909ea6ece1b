#include "platform/MemoryKeychainBackend.h"
#include "platform/SettingsStore.h"
#include "projects/APIKeyCache.h"
#include "projects/KeychainManager.h"
#include "settings_ui/APIKeysViewModel.h"
#include "settings_ui/APISettingsView.h"
#include "support/BlockingKeychainBackend.h"
#include "support/WaitUntil.h"
#include "SettingsTestSupport.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;
using Provider = KeychainManager::APIProvider;

namespace {

struct KeyringFixture {
    WaitForWorkers workers;
    std::shared_ptr<MemoryKeychainBackend> memory = std::make_shared<MemoryKeychainBackend>();
    std::shared_ptr<BlockingKeychainBackend> blocking = std::make_shared<BlockingKeychainBackend>(memory);
    SettingsStore store;
    KeychainManager keychain{blocking, store, QStringLiteral("test.zelvora")};
    APIKeyCache assemblyAIKey{keychain, Provider::assemblyAI};
    APIKeyCache openRouterKey{keychain, Provider::openRouter};
    // Saves and deletes still waiting for the keyring end before the caches go.
    WaitForWorkers cacheUsers;
    APIKeysViewModel model{APIKeysViewModel::keyringOf(
        [this](Provider provider) -> APIKeyCache& { return provider == Provider::assemblyAI ? assemblyAIKey : openRouterKey; })};
    QStringList errors;

    KeyringFixture()
    {
        QObject::connect(&model, &APIKeysViewModel::errorRaised, [this](const QString& message) { errors << message; });
    }
    std::optional<QByteArray> item(Provider provider) const
    {
        return memory->item(keychain.serviceFor(provider), KeychainManager::accountFor(provider));
    }
    bool idle() const { return !model.isLoading() && !model.isSaving(); }
};

struct ProviderCase {
    Provider provider;
    const char* name;
};

class APIKeysByProvider : public ::testing::TestWithParam<ProviderCase> {};

// Saving stores the key (without surrounding blanks) in the keyring only, and the presence is read
// again; deleting removes every copy, an old plain-text one included.
TEST_P(APIKeysByProvider, SaveStoresInTheKeyringAndDeleteRemovesEveryCopy)
{
    KeyringFixture f;
    const Provider provider = GetParam().provider;
    f.model.appear();
    ASSERT_TRUE(waitUntil([&] { return f.idle(); }));
    EXPECT_FALSE(f.model.hasKey(provider));

    QSignalSpy finished(&f.model, &APIKeysViewModel::saveFinished);
    ASSERT_TRUE(f.model.saveKey(provider, QStringLiteral("  sk-123\n")));
    ASSERT_TRUE(waitUntil([&] { return f.idle() && f.model.hasKey(provider); }));
    EXPECT_EQ(f.item(provider), QByteArray("sk-123"));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_TRUE(finished.at(0).at(1).toBool());
    EXPECT_EQ(f.model.successMessage(), QStringLiteral("%1 API key saved successfully").arg(GetParam().name));
    EXPECT_TRUE(f.errors.isEmpty());
    for (const QString& key : f.store.keys())
        EXPECT_FALSE(f.store.value(key).toString().contains(QStringLiteral("sk-123"))) << key.toStdString();

    const QString legacy = KeychainManager::legacyFallbackKey(provider);
    f.store.setValue(legacy, QStringLiteral("old-plain-copy"));
    ASSERT_TRUE(f.model.deleteKey(provider));
    ASSERT_TRUE(waitUntil([&] { return f.idle() && !f.model.hasKey(provider); }));
    EXPECT_FALSE(f.item(provider).has_value());
    EXPECT_FALSE(f.store.contains(legacy));
    EXPECT_EQ(f.model.successMessage(), QStringLiteral("%1 API key deleted").arg(GetParam().name));
}

// A keyring that refuses the key is a failure (alert, the field keeps its text); an unreachable
// keyring keeps the key for the session only and says so; a blank key never replaces one.
TEST_P(APIKeysByProvider, KeyringFailuresAndBlankKeysAreReportedAndKeepTheStoredKey)
{
    KeyringFixture f;
    const Provider provider = GetParam().provider;
    f.memory->store(f.keychain.serviceFor(provider), KeychainManager::accountFor(provider), "stored");

    EXPECT_FALSE(f.model.saveKey(provider, QStringLiteral(" \n\t ")));
    ASSERT_EQ(f.errors.size(), 1);
    EXPECT_EQ(f.item(provider), QByteArray("stored"));

    QSignalSpy finished(&f.model, &APIKeysViewModel::saveFinished);
    f.memory->setStoreFailure(KeychainResult::failure(KeychainResult::Status::Failed, QStringLiteral("refused")));
    ASSERT_TRUE(f.model.saveKey(provider, QStringLiteral("new-key")));
    ASSERT_TRUE(waitUntil([&] { return f.idle() && finished.count() == 1; }));
    EXPECT_FALSE(finished.at(0).at(1).toBool()); // the field keeps the text
    ASSERT_EQ(f.errors.size(), 2);
    EXPECT_EQ(f.errors.last(), QStringLiteral("Failed to save %1 API key. Please try again.").arg(GetParam().name));
    EXPECT_FALSE(f.model.showSuccess());
    EXPECT_EQ(f.item(provider), QByteArray("stored"));

    f.memory->setStoreFailure(std::nullopt);
    f.memory->setUnavailable(true);
    ASSERT_TRUE(f.model.saveKey(provider, QStringLiteral("session-key")));
    ASSERT_TRUE(waitUntil([&] { return f.idle() && finished.count() == 2; }));
    ASSERT_EQ(f.errors.size(), 3);
    EXPECT_TRUE(f.errors.last().contains(QStringLiteral("keyring"))) << f.errors.last().toStdString();
    EXPECT_FALSE(f.model.showSuccess());

    f.memory->setUnavailable(false);
    f.memory->setRemoveFailure(KeychainResult::failure(KeychainResult::Status::Failed, QStringLiteral("refused")));
    ASSERT_TRUE(f.model.deleteKey(provider));
    ASSERT_TRUE(waitUntil([&] { return f.idle() && f.errors.size() == 4; }));
    EXPECT_EQ(f.errors.last(), QStringLiteral("Failed to delete %1 API key. Please try again.").arg(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Providers, APIKeysByProvider,
                         ::testing::Values(ProviderCase{Provider::assemblyAI, "AssemblyAI"},
                                           ProviderCase{Provider::openRouter, "OpenRouter"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A keyring that waits behind an unlock prompt never holds up the GUI thread: appearing, saving and
// deleting return at once, and the sheet is busy until the keyring answers.
TEST(APIKeysViewModelTest, KeyringCallsRunOffTheGuiThread)
{
    KeyringFixture f;
    f.blocking->hold();
    QElapsedTimer timer;
    timer.start();
    f.model.appear();
    ASSERT_TRUE(f.blocking->waitForWaitingCall());
    f.blocking->release();
    ASSERT_TRUE(waitUntil([&] { return f.blocking->waitingCalls() == 0; }));

    f.blocking->hold();
    ASSERT_TRUE(f.model.saveKey(Provider::assemblyAI, QStringLiteral("key")));
    EXPECT_TRUE(f.model.isSaving());
    EXPECT_TRUE(f.model.isLoading());
    EXPECT_FALSE(f.model.canSave(QStringLiteral("other")));
    EXPECT_FALSE(f.model.saveKey(Provider::openRouter, QStringLiteral("other"))); // one operation at a time
    ASSERT_TRUE(f.blocking->waitForWaitingCall());
    EXPECT_LT(timer.elapsed(), 4000);
    // The waiting save holds no thread of the global pool: Qt's painting splits large fills over
    // that pool and waits for them, so a pool thread waiting for the keyring would stall the window.
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
    f.blocking->release();
    ASSERT_TRUE(waitUntil([&] { return f.idle() && f.model.hasAssemblyAIKey(); }));
}

// Presence is read when the sheet appears and after a save or delete, never on a redraw.
TEST(APIKeysViewModelTest, PresenceIsReadOnAppearanceNotOnEveryRedraw)
{
    WaitForWorkers workers;
    std::atomic<int> reads = 0;
    APIKeysViewModel::Keyring keyring;
    keyring.getKey = [&reads](Provider) -> std::optional<QString> {
        ++reads;
        return QStringLiteral("k");
    };
    APISettingsView view(keyring, nullptr, {});
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.viewModel().hasAssemblyAIKey(); }));
    const int afterAppear = reads.load();
    EXPECT_EQ(afterAppear, 2);
    view.field(Provider::assemblyAI)->setText(QStringLiteral("abc"));
    view.field(Provider::assemblyAI)->clear();
    view.repaint();
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(reads.load(), afterAppear);
}

// The sheet opened while the keyring failed to answer: no key is shown. When a later use reads the
// key, the open sheet follows without being reopened.
TEST(APIKeysViewModelTest, AKeyReadLaterReachesTheOpenSheet)
{
    KeyringFixture f;
    f.memory->store(f.keychain.serviceFor(Provider::openRouter), KeychainManager::accountFor(Provider::openRouter), "stored");
    f.memory->setReadFailure(KeychainResult::failure(KeychainResult::Status::Unavailable, QStringLiteral("locked")));
    QSignalSpy presence(&f.model, &APIKeysViewModel::keyPresenceChanged);
    f.model.appear();
    ASSERT_TRUE(waitUntil([&] { return presence.count() == 1; }));
    EXPECT_TRUE(f.openRouterKey.lastReadFailed());
    EXPECT_FALSE(f.model.hasOpenRouterKey());

    f.memory->setReadFailure(std::nullopt);
    f.openRouterKey.load(); // a job or a chat elsewhere needs the key
    ASSERT_TRUE(waitUntil([&] { return f.model.hasOpenRouterKey(); }, 5000));
    EXPECT_FALSE(f.model.hasAssemblyAIKey());
}

// The marker shows only while a key is stored and its field is empty; Save needs text and Delete
// needs a stored key.
TEST(APISettingsViewTest, MarkerAndButtonsFollowTheFieldAndTheStoredKey)
{
    WaitForWorkers workers;
    APIKeysViewModel::Keyring keyring;
    keyring.getKey = [](Provider provider) -> std::optional<QString> {
        if (provider == Provider::assemblyAI)
            return QStringLiteral("k");
        return std::nullopt;
    };
    APISettingsView view(keyring, nullptr, {});
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.viewModel().hasAssemblyAIKey(); }));
    EXPECT_TRUE(view.savedMarker(Provider::assemblyAI)->isVisible());
    EXPECT_FALSE(view.savedMarker(Provider::openRouter)->isVisible());
    EXPECT_FALSE(view.saveButton(Provider::assemblyAI)->isEnabled());
    EXPECT_TRUE(view.deleteButton(Provider::assemblyAI)->isEnabled());
    EXPECT_FALSE(view.deleteButton(Provider::openRouter)->isEnabled());
    view.field(Provider::assemblyAI)->setText(QStringLiteral("x"));
    EXPECT_FALSE(view.savedMarker(Provider::assemblyAI)->isVisible());
    EXPECT_TRUE(view.saveButton(Provider::assemblyAI)->isEnabled());
    view.field(Provider::assemblyAI)->clear();
    EXPECT_TRUE(view.savedMarker(Provider::assemblyAI)->isVisible());
    int opened = 0;
    APISettingsView withDiagnostics(keyring, nullptr, [&opened](QWidget*) { ++opened; });
    withDiagnostics.diagnosticsButton()->click();
    EXPECT_EQ(opened, 1);
}

// The confirmation card hides 1.5 s after it first showed, even when a second message replaced it.
TEST(APIKeysViewModelTest, ConfirmationCardHidesOnceAfterItsFirstShowing)
{
    KeyringFixture f;
    f.model.saveKey(Provider::assemblyAI, QStringLiteral("a"));
    ASSERT_TRUE(waitUntil([&] { return f.idle() && f.model.showSuccess(); }));
    QElapsedTimer shown;
    shown.start();
    f.model.saveKey(Provider::openRouter, QStringLiteral("b"));
    ASSERT_TRUE(waitUntil([&] { return f.idle(); }));
    EXPECT_TRUE(f.model.successMessage().startsWith(QStringLiteral("OpenRouter")));
    ASSERT_TRUE(waitUntil([&] { return !f.model.showSuccess(); }, 5000));
    EXPECT_LT(shown.elapsed(), APIKeysViewModel::successCardMilliseconds + 400);
}

} // namespace
