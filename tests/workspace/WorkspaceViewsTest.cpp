/*
 * Exercises three workspace views against the fixture's model manager and storage, changing
 * fixture settings (placed models, free bytes, answer status, delay) to steer each view into a
 * state before checking what it shows. The download sheet is driven through its view model by
 * pressing row buttons by their captions, and downloads finish asynchronously, so results are
 * polled with waitUntil. The prompt tests check that a failed or cancelled download leaves the
 * view idle and answers once. The method selection test needs no fixture and checks rows,
 * warnings, selection and the time estimate.
 */
#include "ModelRepositoryFixture.h"

#include "workspace/ModelDownloadPromptView.h"
#include "workspace/ModelDownloadView.h"
#include "workspace/TranscriptionMethodSelectionView.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <vector>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

// Medium-tier machine: the large model is never suitable.
bool mediumTier(const QString& name)
{
    // Rejects only the large model, so every other model counts as suitable.
    return name != QStringLiteral("whisper-large-v3");
}

} // namespace

using ModelDownloadViewTest = ModelRepositoryFixture;

TEST_F(ModelDownloadViewTest, RowsFollowStatusesAndTheDeviceFilter)
{
    placeModel(ModelSize::tiny);
    ModelDownloadViewModel vm(manager.get(), storage.get());
    QList<ModelSize> used;
    ModelDownloadView view(&vm, [&](ModelSize size) { used.append(size); }, mediumTier);
    view.show();
    // The large model is filtered out until all models are shown.
    EXPECT_EQ(view.listedModels(), QStringList({"whisper-tiny", "whisper-small", "whisper-medium"}));
    view.setShowAllModels(true);
    EXPECT_EQ(view.listedModels(), QStringList({"whisper-tiny", "whisper-small", "whisper-medium", "whisper-large-v3"}));
    EXPECT_EQ(view.rowActions(ModelSize::largeV3), QStringList({"(Not recommended for this device)", "Download (3.0 GB)"}));
    EXPECT_EQ(view.rowActions(ModelSize::tiny), QStringList({"Use", "Delete"}));
    // Only tiny is placed, so the storage text ends with its size.
    EXPECT_TRUE(view.storageText().endsWith("|75.0 MB"));

    // 1 MiB free is below the 300 MB the small download needs, so the press fails at once without
    // waiting.
    freeBytes = 1ULL << 20;
    ASSERT_TRUE(view.press(ModelSize::small, "Download (250 MB)"));
    EXPECT_EQ(view.rowActions(ModelSize::small), QStringList({"Failed", "Retry"}));
    EXPECT_EQ(view.errorLabel()->text(), "Not enough disk space. Need at least 300 MB free.");
    // Checks that the error text is not read as rich text.
    EXPECT_EQ(view.errorLabel()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(view.errorLabel()->isHidden());

    freeBytes = 100ULL << 30;
    ASSERT_TRUE(view.press(ModelSize::small, "Retry"));
    // With room, the retried download completes asynchronously, so the row is polled until it
    // offers Use.
    ASSERT_TRUE(waitUntil([&] { return view.rowActions(ModelSize::small) == QStringList({"Use", "Delete"}); }));

    ASSERT_TRUE(view.press(ModelSize::small, "Use"));
    EXPECT_EQ(used, QList<ModelSize>({ModelSize::small}));
    // Use with a callback hands the size over and closes the sheet.
    EXPECT_FALSE(view.isVisible());
}

TEST_F(ModelDownloadViewTest, UseWithoutACallbackKeepsTheSheetOpen)
{
    placeModel(ModelSize::tiny);
    ModelDownloadViewModel vm(manager.get(), storage.get());
    // An empty callback: Use has nowhere to send the model, so the sheet stays open.
    ModelDownloadView view(&vm, {}, mediumTier);
    view.show();
    ASSERT_TRUE(view.press(ModelSize::tiny, "Use"));
    EXPECT_TRUE(view.isVisible());
}

using ModelDownloadPromptViewTest = ModelRepositoryFixture;

TEST_F(ModelDownloadPromptViewTest, FailureTextStaysVisibleAfterTheDownloadEnds)
{
    // The fixture answers downloads with 404, so this one fails.
    status = 404;
    ModelDownloadPromptModel model(QStringLiteral("whisper-tiny"), manager.get());
    ModelDownloadPromptView view(&model);
    view.show();
    EXPECT_EQ(view.downloadButton()->text(), "Download Model");
    view.downloadButton()->click();
    EXPECT_EQ(view.downloadButton()->text(), "Cancel Download");
    EXPECT_TRUE(view.progressVisible());
    // The failure arrives asynchronously; the error must survive the progress being hidden.
    ASSERT_TRUE(waitUntil([&] { return !model.isDownloading(); }));
    EXPECT_FALSE(view.progressVisible());
    EXPECT_FALSE(view.errorLabel()->isHidden());
    EXPECT_TRUE(view.errorLabel()->text().startsWith("Model download failed: "));
    EXPECT_EQ(view.downloadButton()->text(), "Download Model");
}

// Escape and the close box give up as the buttons do: during a download as "Cancel Download"
// (the download cancelled, then the cancel answer), without one as "Cancel". The caller closes
// the prompt on the answer, which answers only once.
TEST_F(ModelDownloadPromptViewTest, EscapeAndTheCloseBoxGiveUpAsTheButtonsDo)
{
    const std::vector<std::pair<const char*, std::function<void(ModelDownloadPromptView&)>>> closers = {
        {"Escape", [](ModelDownloadPromptView& view) { QTest::keyClick(&view, Qt::Key_Escape); }},
        {"the close box", [](ModelDownloadPromptView& view) { view.close(); }},
    };
    // A 3 s delay keeps the download running while the view is closed, well past the 50 ms wait
    // below.
    delayMs = 3000;
    for (const auto& [name, close] : closers) {
        for (const bool downloading : {false, true}) {
            SCOPED_TRACE(std::string(name) + (downloading ? ", downloading" : ", idle"));
            ModelDownloadPromptModel model(QStringLiteral("whisper-small"), manager.get());
            ModelDownloadPromptView view(&model);
            int downloaded = 0;
            int cancelled = 0;
            QObject::connect(&model, &ModelDownloadPromptModel::downloaded, [&] { ++downloaded; });
            QObject::connect(&model, &ModelDownloadPromptModel::cancelled, [&] {
                ++cancelled;
                // Closing again from inside the answer must not raise a second cancel.
                view.close(); // as the caller does
            });
            view.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
            if (downloading) {
                view.downloadButton()->click();
                // Makes sure the manager is really downloading before the close.
                ASSERT_TRUE(manager->downloadProgress(ModelSize::small));
            }
            close(view);
            EXPECT_FALSE(view.isVisible());
            EXPECT_EQ(cancelled, 1);
            EXPECT_FALSE(model.isDownloading());
            EXPECT_FALSE(manager->downloadProgress(ModelSize::small)) << "the download runs on";
            // Gives late signals 50 ms to arrive; the result is ignored, since the predicate is
            // never true.
            waitUntil([] { return false; }, 50);
            EXPECT_EQ(downloaded, 0);
            EXPECT_EQ(cancelled, 1);
        }
    }
}

TEST(TranscriptionMethodSelectionViewTest, RowsWarningsClicksAndEstimate)
{
    TranscriptionMethodSelectionView view;
    int requests = 0;
    view.setOnRequestModelDownload([&] { ++requests; });
    // Local rows are unavailable here: fast local is disabled and accurate local offers a download
    // button instead.
    view.setAvailability(false, true);
    view.setSelectedOption(TranscriptionOption::accurateLocal);
    EXPECT_TRUE(view.isRowDisabled(TranscriptionOption::fastLocal));
    EXPECT_TRUE(view.rowHasDownloadButton(TranscriptionOption::accurateLocal));
    EXPECT_FALSE(view.rowHasDownloadButton(TranscriptionOption::cloud));
    EXPECT_EQ(view.warningText(), "Local transcription requires downloading models first.");

    // Clicking an unavailable local row asks for a download and leaves the selection unchanged.
    view.clickRow(TranscriptionOption::fastLocal);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(view.selectedOption(), TranscriptionOption::accurateLocal);
    view.clickRow(TranscriptionOption::cloud);
    EXPECT_EQ(view.selectedOption(), TranscriptionOption::cloud);
    EXPECT_TRUE(view.warningText().isEmpty());

    // With the availability reversed, clicking cloud neither selects it nor asks for a download.
    view.setAvailability(true, false);
    view.setSelectedOption(TranscriptionOption::fastLocal);
    view.clickRow(TranscriptionOption::cloud);
    EXPECT_EQ(view.selectedOption(), TranscriptionOption::fastLocal);
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(view.warningText().isEmpty());
    EXPECT_TRUE(view.estimateText().isEmpty());
    // A file that cannot be read gives no estimate.
    view.setAudioFile(QStringLiteral("/nonexistent/file.mp4"));
    EXPECT_TRUE(view.estimateText().isEmpty());
    // 600 s of audio gives an estimate of about 5 minutes.
    view.setAudioDuration(600);
    EXPECT_EQ(view.estimateText(), "Estimated processing time: ~5 minutes");
}
