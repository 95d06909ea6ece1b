/*
 * Tests the view model behind the model download list and the prompt that offers a single model,
 * both run against the fixture's loopback repository and its adjustable free-space figure. The
 * list test covers statuses, sizes, refusal for lack of space, failure on a bad HTTP status, retry
 * and cancel. The prompt test covers name fallback, retry after failure and cancelling while idle
 * or mid-download. Waits poll with waitUntil because downloads finish asynchronously.
 */
#include "ModelRepositoryFixture.h"

#include "workspace/ModelDownloadPromptModel.h"
#include "workspace/ModelDownloadViewModel.h"

using namespace zelvora;
using namespace zelvora::testing;
using Status = WhisperModelManager::ModelStatus;

using ModelDownloadViewModelTest = ModelRepositoryFixture;

TEST_F(ModelDownloadViewModelTest, StatusDecisionsAndDiskFigures)
{
    placeModel(ModelSize::tiny);
    placeModel(ModelSize::small);
    placeModel(ModelSize::medium);
    // The folder exists but holds no model file, so refreshing must still report largeV3 as not
    // downloaded.
    QDir().mkpath(manager->modelDirectory(ModelSize::largeV3)); // a folder without the model file
    // 3ULL << 30 is 3 GiB, which availableDiskSpace reports as 3.0.
    freeBytes = 3ULL << 30;
    ModelDownloadViewModel vm(manager.get(), storage.get());
    EXPECT_TRUE(vm.modelStatus().isEmpty()); // nothing decided before the first refresh
    EXPECT_EQ(vm.status(ModelSize::tiny).kind(), Status::Kind::notDownloaded);
    // 1075 is 75 + 250 + 750, the listed sizes of the three placed models, not the four bytes each
    // file holds; largeV3's empty folder adds nothing.
    EXPECT_DOUBLE_EQ(vm.totalDiskSpaceUsed(), 1075);
    EXPECT_DOUBLE_EQ(vm.availableDiskSpace(), 3.0);
    EXPECT_EQ(vm.availableModels(), QList<ModelSize>({ModelSize::tiny, ModelSize::small, ModelSize::medium, ModelSize::largeV3}));

    vm.refreshModelStatus();
    EXPECT_EQ(vm.status(ModelSize::medium).kind(), Status::Kind::ready);
    EXPECT_EQ(vm.status(ModelSize::largeV3).kind(), Status::Kind::notDownloaded);

    EXPECT_TRUE(vm.deleteModel(ModelSize::small));
    EXPECT_EQ(vm.status(ModelSize::small).kind(), Status::Kind::notDownloaded);
    // With small deleted, 75 + 750 leaves 825.
    EXPECT_DOUBLE_EQ(vm.totalDiskSpaceUsed(), 825);

    const QStringList texts{ModelDownloadViewModel::modelSizeText(ModelSize::tiny), ModelDownloadViewModel::modelSizeText(ModelSize::small),
                            ModelDownloadViewModel::modelSizeText(ModelSize::medium), ModelDownloadViewModel::modelSizeText(ModelSize::largeV3)};
    EXPECT_EQ(texts, QStringList({"75 MB", "250 MB", "750 MB", "3.0 GB"}));
}

TEST_F(ModelDownloadViewModelTest, DownloadCompletesAndItsSubscriptionEnds)
{
    ModelDownloadViewModel vm(manager.get(), storage.get());
    vm.startDownload(ModelSize::small);
    EXPECT_EQ(vm.status(ModelSize::small).kind(), Status::Kind::downloading);
    // The download runs asynchronously, so the test polls until the status turns ready rather than
    // checking right after starting.
    ASSERT_TRUE(waitUntil([&] { return vm.status(ModelSize::small).kind() == Status::Kind::ready; }));
    EXPECT_DOUBLE_EQ(vm.totalDiskSpaceUsed(), 250);
    // The progress subscription must be dropped once the download ends.
    EXPECT_EQ(vm.subscriptionCount(), 0);
    EXPECT_FALSE(vm.errorMessage());
}

TEST_F(ModelDownloadViewModelTest, RefusedOrFailedDownloadShowsItsErrorAndRetryReallyRetries)
{
    ModelDownloadViewModel vm(manager.get(), storage.get());
    // 10 MiB is below the 90 MB the message asks for, so the start is refused before any request
    // is made.
    freeBytes = 10ULL << 20;
    vm.startDownload(ModelSize::tiny);
    EXPECT_EQ(vm.status(ModelSize::tiny), Status::failed(QStringLiteral("Not enough disk space. Need at least 90 MB free.")));
    EXPECT_EQ(vm.errorMessage(), QStringLiteral("Not enough disk space. Need at least 90 MB free."));
    // A refused start leaves no subscription behind.
    EXPECT_EQ(vm.subscriptionCount(), 0);

    freeBytes = 100ULL << 30;
    // The fake server now answers every request with status 500, so the download itself fails.
    status = 500;
    vm.startDownload(ModelSize::tiny); // "Retry"
    // Starting again clears the previous error at once, before any answer arrives.
    EXPECT_FALSE(vm.errorMessage());
    ASSERT_TRUE(waitUntil([&] { return vm.status(ModelSize::tiny).kind() == Status::Kind::failed; }));
    EXPECT_TRUE(vm.errorMessage()->startsWith(QStringLiteral("Model download failed: "))) << vm.errorMessage()->toStdString();

    status = 200;
    vm.startDownload(ModelSize::tiny);
    ASSERT_TRUE(waitUntil([&] { return vm.status(ModelSize::tiny).kind() == Status::Kind::ready; }));
    EXPECT_TRUE(manager->isModelDownloaded(ModelSize::tiny));
}

TEST_F(ModelDownloadViewModelTest, CancelLeavesTheSizeFailedWithTheCancelText)
{
    // Each response is held for two seconds, so the cancel lands while the download is still in
    // flight.
    delayMs = 2000;
    ModelDownloadViewModel vm(manager.get(), storage.get());
    vm.startDownload(ModelSize::medium);
    vm.cancelDownload(ModelSize::medium);
    EXPECT_EQ(vm.status(ModelSize::medium), Status::failed(QStringLiteral("Download cancelled")));
    EXPECT_EQ(vm.errorMessage(), QStringLiteral("Download cancelled"));
    EXPECT_FALSE(manager->isModelDownloaded(ModelSize::medium));
}

using ModelDownloadPromptTest = ModelRepositoryFixture;

TEST_F(ModelDownloadPromptTest, NamesFallBackToTinyAndShowTheirFigures)
{
    ModelDownloadPromptModel medium(QStringLiteral("whisper-medium"), manager.get());
    EXPECT_EQ(medium.modelNameShown(), "whisper-medium");
    EXPECT_EQ(medium.sizeMegabytes(), 750);
    EXPECT_EQ(medium.description(), "Balanced speed and accuracy (750MB)");
    ModelDownloadPromptModel unknown(QStringLiteral("whisper-large"), manager.get());
    // The unknown name falls back to whisper-tiny and its 75 MB.
    EXPECT_EQ(unknown.modelNameShown(), "whisper-tiny");
    EXPECT_EQ(unknown.sizeMegabytes(), 75);
}

TEST_F(ModelDownloadPromptTest, FailureKeepsItsTextThenRetryDownloadsOnce)
{
    ModelDownloadPromptModel prompt(QStringLiteral("whisper-tiny"), manager.get());
    int downloaded = 0;
    int cancelled = 0;
    QObject::connect(&prompt, &ModelDownloadPromptModel::downloaded, [&] { ++downloaded; });
    QObject::connect(&prompt, &ModelDownloadPromptModel::cancelled, [&] { ++cancelled; });

    status = 404;
    prompt.pressDownloadButton();
    EXPECT_TRUE(prompt.isDownloading());
    ASSERT_TRUE(waitUntil([&] { return !prompt.isDownloading(); }));
    ASSERT_TRUE(prompt.errorMessage());
    EXPECT_TRUE(prompt.errorMessage()->startsWith(QStringLiteral("Model download failed: ")));
    // A failure emits neither signal; the prompt stays open with its error.
    EXPECT_EQ(downloaded + cancelled, 0);

    status = 200;
    prompt.pressDownloadButton();
    EXPECT_FALSE(prompt.errorMessage());
    ASSERT_TRUE(waitUntil([&] { return downloaded == 1; }));
    EXPECT_FALSE(prompt.isDownloading());
    EXPECT_EQ(prompt.progressPercent(), 100);
    // The predicate is never true, so this only pumps events for 50 ms, giving a second downloaded
    // signal time to arrive.
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(downloaded, 1);
    EXPECT_EQ(cancelled, 0);
}

TEST_F(ModelDownloadPromptTest, CancelWhileIdleOrDownloading)
{
    ModelDownloadPromptModel prompt(QStringLiteral("whisper-small"), manager.get());
    int downloaded = 0;
    int cancelled = 0;
    QObject::connect(&prompt, &ModelDownloadPromptModel::downloaded, [&] { ++downloaded; });
    QObject::connect(&prompt, &ModelDownloadPromptModel::cancelled, [&] { ++cancelled; });
    // Cancelling while idle emits cancelled without starting anything in the manager.
    prompt.pressCancel();
    EXPECT_EQ(cancelled, 1);
    EXPECT_FALSE(manager->downloadProgress(ModelSize::small));

    delayMs = 2000;
    prompt.pressDownloadButton();
    ASSERT_TRUE(manager->downloadProgress(ModelSize::small));
    // While a download runs, the same button cancels it and removes the manager's progress entry.
    prompt.pressDownloadButton(); // "Cancel Download"
    EXPECT_FALSE(prompt.isDownloading());
    EXPECT_EQ(cancelled, 2);
    EXPECT_FALSE(manager->downloadProgress(ModelSize::small));
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(downloaded, 0);
}
