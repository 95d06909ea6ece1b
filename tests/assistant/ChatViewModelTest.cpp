/*
 * Drives ChatViewModel through a fixture that swaps each of its dependencies for a fake or a
 * temporary folder: two fake AI backends chosen by service type, a fake player that names the
 * current project and track, transcript lookups keyed by project name plus track number, and a
 * ChatHistoryStore writing under a temporary root that holds folders Alpha and Beta. Tests build
 * the view model with make(), which also applies the loaded history. They ask questions through
 * ask() and read back what the store wrote with savedHistory(). Held fake replies and a blocked
 * store queue let tests check what happens when answers, saves and loads finish out of step with
 * project changes.
 */
#include "assistant/ChatHistoryCodec.h"
#include "assistant/ChatHistoryFile.h"
#include "assistant/ChatHistoryStore.h"
#include "assistant/ChatViewModel.h"
#include "assistant/OpenRouterService.h"
#include "platform/MemoryKeychainBackend.h"
#include "platform/NotificationCenter.h"
#include "projects/KeychainManager.h"
#include "platform/SettingsStore.h"
#include "platform/WaitingWork.h"
#include "support/FakeAIService.h"
#include "support/FakeChatPlayer.h"
#include "support/FakeClock.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

class ChatViewModelTest : public ::testing::Test {
protected:
    // Both project folders exist before any test runs, so history saves for either have somewhere
    // to land. The player starts on Alpha, so a newly made view model loads Alpha's history.
    ChatViewModelTest()
    {
        QDir(root.path()).mkpath(QStringLiteral("Alpha"));
        QDir(root.path()).mkpath(QStringLiteral("Beta"));
        player.setProjectName(QStringLiteral("Alpha"));
    }

    ChatViewModel::Dependencies deps()
    {
        ChatViewModel::Dependencies d;
        d.settings = &settings;
        d.notifications = &notifications;
        d.clock = clock;
        // Any type other than claude gets the OpenAI fake, so a test can tell which backend a
        // question reached by whose call list grew.
        d.makeBackend = [this](AIServiceType type) -> std::shared_ptr<AIServiceProtocol> {
            return type == AIServiceType::claude ? claude : openAI;
        };
        d.projectFolder = [this](const QString& name) { return root.filePath(name); };
        // Keys join the project name and track with no separator, so project Alpha track 0 looks
        // up "Alpha0". A missing key gives an empty TranscriptSegments from QHash::value. The
        // counter lets tests see whether the view model's cache answered instead of this loader.
        d.transcripts.loadSegments = [this](const QString& name, int track) {
            ++segmentLoads;
            return segments.value(name + QString::number(track));
        };
        d.transcripts.getRawTranscript = [this](const QString& name, int track) -> std::optional<QString> {
            const QString key = name + QString::number(track);
            return raw.contains(key) ? std::optional<QString>(raw.value(key)) : std::nullopt;
        };
        // Keeps the handler the view model registers, so a test can fire a finished transcription
        // by hand. The returned function clears it again, which is what unsubscribing means here.
        d.observeTranscriptionCompleted = [this](std::function<void(const QString&, int)> handler) {
            completed = std::move(handler);
            return std::function<void()>([this]() { completed = nullptr; });
        };
        d.history = &history;
        return d;
    }

    // A view model with its project's history loaded.
    std::unique_ptr<ChatViewModel> make()
    {
        auto vm = std::make_unique<ChatViewModel>(&player, deps());
        settleHistory();
        return vm;
    }

    // Waits until the history files read and written so far are done with, and what they
    // answered is applied.
    void settleHistory()
    {
        history.drain();
        QCoreApplication::sendPostedEvents();
    }

    // Sends a question and waits until its answer (or failure) is applied.
    static void ask(ChatViewModel& vm, const QString& text)
    {
        vm.sendMessage(text);
        // As an ASSERT inside a helper, a timeout only returns from this function and marks the
        // test failed; the calling test still carries on.
        ASSERT_TRUE(waitUntil([&] { return !vm.isProcessing(); }));
    }

    std::optional<QList<Message>> savedHistory(const QString& project)
    {
        // Drained first, so the file read here includes every save queued before the call.
        history.drain();
        QFile file(root.filePath(project + QStringLiteral("/chat_history.json")));
        // No file means nothing was ever saved for the project. It is reported as nullopt, which
        // is how tests check that nothing was written.
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return ChatHistoryCodec::decode(file.readAll());
    }

    // Removed when the fixture ends, taking every history file the tests wrote with it.
    QTemporaryDir root;
    ChatHistoryStore history;
    SettingsStore settings;
    NotificationCenter notifications;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeAIService> claude = std::make_shared<FakeAIService>();
    std::shared_ptr<FakeAIService> openAI = std::make_shared<FakeAIService>();
    FakeChatPlayer player;
    QHash<QString, TranscriptSegments> segments;
    QHash<QString, QString> raw;
    std::atomic_int segmentLoads{0};
    std::function<void(const QString&, int)> completed;
};

} // namespace

TEST_F(ChatViewModelTest, FirstQuestionGoesOutWithWelcomeAndQuestionAndTheAnswerIsSaved)
{
    auto vm = make();
    ASSERT_EQ(vm->messages().size(), 1);
    EXPECT_EQ(vm->messages()[0].content, ChatViewModel::welcomeText(AIServiceType::claude));
    EXPECT_FALSE(savedHistory("Alpha")) << "the welcome message alone is never written";

    claude->setReply(AIServiceReply::success(QStringLiteral("Look at [0:05] and [1:05].")));
    // A question made only of blanks is still sent unchanged; only empty text is refused.
    ask(*vm, QStringLiteral("  "));
    ASSERT_EQ(claude->calls().size(), 1);
    const FakeAIService::Call call = claude->calls()[0];
    EXPECT_EQ(call.message, QStringLiteral("  "));
    // The history sent holds the welcome reply followed by the new question, so the question
    // appears there as well as in the message argument.
    ASSERT_EQ(call.history.size(), 2);
    EXPECT_FALSE(call.history[0].isUser);
    EXPECT_TRUE(call.history[1].isUser);
    EXPECT_EQ(call.history[1].text, QStringLiteral("  "));
    EXPECT_EQ(call.project, QStringLiteral("Alpha"));
    // No transcript goes out because Alpha track 0 has no segments, raw text or key-moments entry.
    EXPECT_FALSE(call.transcript);

    ASSERT_EQ(vm->messages().size(), 3);
    const Message answer = vm->messages()[2];
    EXPECT_FALSE(answer.isUser);
    EXPECT_EQ(answer.serviceType, AIServiceType::claude);
    // Both bracketed times in the answer are found; [1:05] reads as 1 × 60 + 5 = 65 seconds.
    ASSERT_TRUE(answer.detectedTimestamps);
    ASSERT_EQ(answer.detectedTimestamps->size(), 2);
    EXPECT_EQ(answer.detectedTimestamps->at(1).seconds, 65.0);
    const auto saved = savedHistory("Alpha");
    ASSERT_TRUE(saved);
    // Once an answer arrives, the saved file matches all three messages, welcome included.
    EXPECT_EQ(*saved, vm->messages());
}

TEST_F(ChatViewModelTest, HistoryHoldsTheLastTenEndingWithTheQuestion)
{
    auto vm = make();
    for (int i = 0; i < 6; ++i)
        ask(*vm, QStringLiteral("q%1").arg(i));
    // One welcome plus six question-answer pairs gives 1 + 12 = 13 messages.
    ASSERT_EQ(vm->messages().size(), 13);
    ask(*vm, QStringLiteral("last"));
    const QList<ChatHistoryItem> history = claude->calls().last().history;
    ASSERT_EQ(history.size(), 10);
    // Messages 4 to 13 of the fourteen (index 3 to 12... the question is the 14th element here).
    EXPECT_EQ(history.first().text, vm->messages()[4].content);
    EXPECT_EQ(history.last().text, QStringLiteral("last"));
    EXPECT_TRUE(history.last().isUser);
}

TEST_F(ChatViewModelTest, EmptyTextOrAPendingReplyStartsNothing)
{
    auto vm = make();
    // An empty string adds no message and starts no request.
    vm->sendMessage(QString());
    EXPECT_EQ(vm->messages().size(), 1);
    EXPECT_FALSE(vm->isProcessing());

    // Held replies keep the first request open, so the second send arrives while the view model is
    // still processing.
    claude->holdReplies(true);
    vm->sendMessage(QStringLiteral("first"));
    EXPECT_TRUE(vm->isProcessing());
    ASSERT_TRUE(claude->waitForCalls(1));
    vm->sendMessage(QStringLiteral("second"));
    // Only the welcome and "first" are shown. The second send was dropped rather than queued,
    // which the single recorded call confirms after release.
    EXPECT_EQ(vm->messages().size(), 2);
    claude->release();
    ASSERT_TRUE(waitUntil([&] { return !vm->isProcessing(); }));
    EXPECT_EQ(claude->calls().size(), 1);
}

TEST_F(ChatViewModelTest, TranscriptIsBuiltInSecondsAndCachedPerProjectAndTrack)
{
    // Segments are given out of order and in seconds. The transcript sent lists them by start
    // time, so 65 s becomes [01:05] and 150 s becomes [02:30], each followed by a blank line.
    segments.insert("Alpha0", {TranscriptSegment("World", 65, 70), TranscriptSegment("Hello", 5, 8), TranscriptSegment("Later", 150, 155)});
    segments.insert("Alpha1", {TranscriptSegment("Other track", 1, 2)});
    auto vm = make();
    ask(*vm, QStringLiteral("Q1"));
    EXPECT_EQ(claude->calls().last().transcript, QStringLiteral("[00:05] Hello\n\n[01:05] World\n\n[02:30] Later\n\n"));
    ask(*vm, QStringLiteral("Q2"));
    EXPECT_EQ(segmentLoads, 1) << "the second question is answered from the cache";

    // A different track is a different cache key, so the loader runs again.
    player.setTrack(1);
    ask(*vm, QStringLiteral("Q3"));
    EXPECT_EQ(claude->calls().last().transcript, QStringLiteral("[00:01] Other track\n\n"));
    EXPECT_EQ(segmentLoads, 2);

    // A finished transcription of track 0 drops that entry only.
    ASSERT_TRUE(completed);
    // The loader now returns new text for track 0, which only shows up if the cached entry is
    // thrown away.
    segments["Alpha0"] = {TranscriptSegment("Fresh", 2, 3)};
    completed(QStringLiteral("Alpha"), 0);
    // Checked with a wait, as the entry may be dropped after the handler returns.
    ASSERT_TRUE(waitUntil([&] { return !vm->hasCachedTranscript("Alpha", 0); }));
    EXPECT_TRUE(vm->hasCachedTranscript("Alpha", 1));
    player.setTrack(0);
    ask(*vm, QStringLiteral("Q4"));
    EXPECT_EQ(claude->calls().last().transcript, QStringLiteral("[00:02] Fresh\n\n"));
}

TEST_F(ChatViewModelTest, TranscriptSourcesInOrder)
{
    raw.insert("Alpha0", QStringLiteral("[0:00] Plain text already stamped."));
    auto vm = make();
    // Raw text that already carries its own stamps is returned exactly as stored.
    EXPECT_EQ(vm->getTranscript(QStringLiteral("Alpha"), 0), QStringLiteral("[0:00] Plain text already stamped."));
    // A key-moments transcript saved in settings, under the prefix plus the project name, wins
    // over the raw transcript.
    settings.setValue(ChatViewModel::keyMomentsTranscriptPrefix() + "Alpha", QStringLiteral("from key moments"));
    EXPECT_EQ(vm->getTranscript(QStringLiteral("Alpha"), 0), QStringLiteral("from key moments"));
    // Beta has neither source, and with no project there is nothing to look up, so both give
    // nullopt.
    EXPECT_FALSE(vm->getTranscript(QStringLiteral("Beta"), 0));
    EXPECT_FALSE(vm->getTranscript(std::nullopt, 0));

    // The notification names the project under "projectID". Once it is handled, any cached
    // transcript for Alpha track 0 must be gone.
    notifications.post(ChatViewModel::transcriptAvailableNotification(), {{"projectID", QStringLiteral("Alpha")}});
    ASSERT_TRUE(waitUntil([&] { return !vm->hasCachedTranscript("Alpha", 0); }));
}

TEST_F(ChatViewModelTest, FailuresShowTheirTextAndAddNoMessage)
{
    auto vm = make();
    claude->setReply(AIServiceReply::failure(AIServiceError::rateLimitExceeded()));
    ask(*vm, QStringLiteral("Q"));
    // A known error shows its own wording. The user's question stays on screen, but no answer is
    // added and nothing is saved.
    EXPECT_EQ(vm->errorMessage(), QStringLiteral("Rate limit exceeded. Please try again in a moment."));
    EXPECT_EQ(vm->messages().size(), 2);
    EXPECT_TRUE(vm->messages().last().isUser);
    EXPECT_FALSE(savedHistory("Alpha"));

    claude->setReply(AIServiceReply::otherFailure(QStringLiteral("disk on fire")));
    ask(*vm, QStringLiteral("Q2"));
    // Other failures get a generic prefix before their own text.
    EXPECT_EQ(vm->errorMessage(), QStringLiteral("An error occurred: disk on fire"));
    EXPECT_EQ(vm->messages().size(), 3);

    claude->setReply(AIServiceReply::success(QStringLiteral("ok")));
    vm->sendMessage(QStringLiteral("Q3"));
    // Checked right after sendMessage and before any reply, so the error is cleared when the
    // question is sent.
    EXPECT_FALSE(vm->errorMessage()) << "a new question clears the error";
    // Lets the request finish before the fixture is torn down.
    ASSERT_TRUE(waitUntil([&] { return !vm->isProcessing(); }));
}

TEST_F(ChatViewModelTest, AReplyToTheProjectLeftIsNeverAddedToTheNewProject)
{
    auto vm = make();
    claude->holdReplies(true);
    claude->setReply(AIServiceReply::success(QStringLiteral("Answer about Alpha")));
    vm->sendMessage(QStringLiteral("About Alpha?"));
    ASSERT_TRUE(claude->waitForCalls(1));
    // The question reached the backend before the project change, so any reply that follows
    // belongs to Alpha.
    EXPECT_EQ(claude->calls()[0].history.last().text, QStringLiteral("About Alpha?"));

    player.setProjectName(QStringLiteral("Beta"));
    // Changing project ends processing at once, without waiting for Alpha's reply.
    EXPECT_FALSE(vm->isProcessing()) << "the new project can be asked at once";
    settleHistory();
    claude->release();
    // Releases the reply and waits for the shared work pool. It then waits out the timeout on a
    // condition that never holds, giving a stray reply every chance to be applied before the
    // checks.
    waitingWorkPool()->waitForDone();
    waitUntil([] { return false; }, 50);

    ASSERT_EQ(vm->messages().size(), 1);
    EXPECT_EQ(vm->messages()[0].content, ChatViewModel::welcomeText(AIServiceType::claude));
    // Neither project gets a file: Beta never received the answer, and Alpha's late reply was
    // discarded rather than saved.
    EXPECT_FALSE(savedHistory("Beta"));
    EXPECT_FALSE(savedHistory("Alpha"));
}

TEST_F(ChatViewModelTest, ProjectChangeLoadsThatProjectsHistoryAndDropsTheCache)
{
    segments.insert("Alpha0", {TranscriptSegment("A", 1, 2)});
    auto vm = make();
    ask(*vm, QStringLiteral("Q"));
    EXPECT_TRUE(vm->hasCachedTranscript("Alpha", 0));
    const QList<Message> alpha = vm->messages();

    player.setProjectName(QStringLiteral("Beta"));
    // The transcript cache is emptied as soon as the project changes, before Beta's history has
    // loaded.
    EXPECT_FALSE(vm->hasCachedTranscript("Alpha", 0));
    settleHistory();
    EXPECT_EQ(vm->messages().size(), 1);
    player.setProjectName(QStringLiteral("Alpha"));
    settleHistory();
    // Returning to Alpha reads back exactly the messages saved there, question and answer
    // included.
    EXPECT_EQ(vm->messages(), alpha);
}

// The history file is written and read on the history store's queue, never on the GUI thread:
// with the queue held busy, answers still arrive and a project still changes. Saves land in
// order, each with its own project and messages, and a load sees the saves made before it.
TEST_F(ChatViewModelTest, HistoryIsWrittenAndReadOffTheGuiThreadInOrder)
{
    {
        // Beta starts with a one-message history on disk, so the final switch can show that this
        // file was loaded and not overwritten.
        QFile beta(root.filePath("Beta/chat_history.json"));
        ASSERT_TRUE(beta.open(QIODevice::WriteOnly));
        beta.write(ChatHistoryCodec::encode({Message::userQuestion(QStringLiteral("from Beta"), clock->now())}));
    }
    auto vm = make();
    // Holds the store's queue until released (two seconds at most).
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic_bool holding{true};
    // While this callback waits on the promise, work queued behind it in the store stays pending.
    // The wait is capped so a failing test cannot hang.
    history.load(root.filePath("Gate"), [released, &holding](const ChatHistoryFile::LoadResult&) {
        released.wait_for(std::chrono::seconds(2));
        holding = false;
    });
    const QString alphaFile = root.filePath("Alpha/chat_history.json");

    ask(*vm, QStringLiteral("Q1"));
    ask(*vm, QStringLiteral("Q2"));
    const QList<Message> alpha = vm->messages();
    // Welcome plus two question-answer pairs.
    ASSERT_EQ(alpha.size(), 5);
    player.setProjectName(QStringLiteral("Beta"));
    // Posted events are delivered but the gate is still shut, so Alpha's saves and Beta's load are
    // all still queued.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(holding) << "the GUI thread waited for the history store";
    EXPECT_FALSE(QFileInfo::exists(alphaFile)) << "a save was written on the GUI thread";
    EXPECT_EQ(vm->messages(), alpha) << "a history was read on the GUI thread";

    // Back to Alpha before anything was written: its load comes after its saves.
    player.setProjectName(QStringLiteral("Alpha"));
    // Opening the gate lets the queued Alpha saves, the Beta load and the Alpha load run in that
    // order.
    release.set_value();
    settleHistory();
    EXPECT_EQ(savedHistory("Alpha"), alpha);
    // Alpha's load comes after its saves, so it reads them back, and the Beta load queued earlier
    // does not replace what is shown.
    EXPECT_EQ(vm->messages(), alpha);
    ASSERT_TRUE(savedHistory("Beta"));
    EXPECT_EQ(savedHistory("Beta")->size(), 1) << "Beta's history is left as it was";

    player.setProjectName(QStringLiteral("Beta"));
    settleHistory();
    ASSERT_EQ(vm->messages().size(), 1);
    // Beta's own file, written before the view model existed, is what now appears.
    EXPECT_EQ(vm->messages()[0].content, QStringLiteral("from Beta"));
}

TEST_F(ChatViewModelTest, ClearWritesOneMessageAndALateReplyFollowsIt)
{
    auto vm = make();
    claude->holdReplies(true);
    claude->setReply(AIServiceReply::success(QStringLiteral("late")));
    vm->sendMessage(QStringLiteral("Q"));
    ASSERT_TRUE(claude->waitForCalls(1));
    // Clearing while a reply is pending writes the cleared history at once.
    vm->clearChat();
    const auto cleared = savedHistory("Alpha");
    ASSERT_TRUE(cleared);
    ASSERT_EQ(cleared->size(), 1);
    EXPECT_EQ(cleared->first().content, ChatViewModel::clearedText());
    ASSERT_TRUE(cleared->first().detectedTimestamps);
    // The cleared message carries an empty timestamp list rather than none.
    EXPECT_TRUE(cleared->first().detectedTimestamps->isEmpty());

    claude->release();
    ASSERT_TRUE(waitUntil([&] { return !vm->isProcessing(); }));
    // Unlike a project change, a clear keeps the pending request. Its late answer is shown after
    // the cleared message and saved with it.
    ASSERT_EQ(vm->messages().size(), 2);
    EXPECT_EQ(vm->messages()[1].content, QStringLiteral("late"));
    EXPECT_EQ(savedHistory("Alpha")->size(), 2);
}

TEST_F(ChatViewModelTest, AnUnreadableHistoryIsSetAsideReportedAndKept)
{
    const QString path = root.filePath("Alpha/chat_history.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Written by hand in a shape the codec does not read back.
    file.write("[{\"content\":\"mine\",\"isUser\":true,\"timestamp\":1,\"serviceType\":\"claude\"}]");
    file.close();

    auto vm = make();
    // Only the welcome is shown, and the error names the file the unreadable history was moved to.
    EXPECT_EQ(vm->messages().size(), 1);
    ASSERT_TRUE(vm->errorMessage());
    EXPECT_TRUE(vm->errorMessage()->contains(QStringLiteral("chat_history.unreadable-")));
    ask(*vm, QStringLiteral("Q"));
    const QStringList aside = QDir(root.filePath("Alpha")).entryList({QStringLiteral("chat_history.unreadable-*")});
    // Exactly one set-aside copy exists and keeps its original contents. The new history of
    // welcome, question and answer is saved in the usual place.
    ASSERT_EQ(aside.size(), 1);
    QFile kept(root.filePath("Alpha/" + aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().contains("\"mine\""));
    EXPECT_EQ(savedHistory("Alpha")->size(), 3);
}

TEST_F(ChatViewModelTest, ServiceAndModelChoice)
{
    settings.setValue(ChatViewModel::selectedServiceKey(), QStringLiteral("openai"));
    auto vm = make();
    // The stored lowercase "openai" is not taken as the OpenAI service, so the view model starts
    // on Claude.
    EXPECT_EQ(vm->selectedServiceType(), AIServiceType::claude);
    ASSERT_EQ(vm->availableModels().size(), 2);
    EXPECT_EQ(vm->selectedModel()->id, QStringLiteral("anthropic/claude-3-7-sonnet"));

    vm->selectService(AIServiceType::openAI);
    // The choice is stored as "OpenAI", a spelling the value stored at the start did not use.
    EXPECT_EQ(settings.stringValue(ChatViewModel::selectedServiceKey()), QStringLiteral("OpenAI"));
    EXPECT_EQ(vm->aiService(), openAI);
    EXPECT_EQ(vm->availableModels().first().serviceType, AIServiceType::openAI);

    const AIModel claudeModel{QStringLiteral("openai/gpt-4o"), QStringLiteral("GPT-4o"), AIServiceType::claude};
    // A model tagged for another service is ignored, leaving the OpenAI backend's model as it was.
    vm->selectModel(claudeModel);
    EXPECT_EQ(openAI->getCurrentModel(), QStringLiteral("anthropic/claude-3-7-sonnet"));
    vm->selectModel(AIModel{QStringLiteral("openai/gpt-4o"), QStringLiteral("GPT-4o"), AIServiceType::openAI});
    EXPECT_EQ(openAI->getCurrentModel(), QStringLiteral("openai/gpt-4o"));
    EXPECT_EQ(vm->selectedModel()->id, QStringLiteral("openai/gpt-4o"));

    // The question goes only to the OpenAI backend, and its answer is tagged with that service.
    ask(*vm, QStringLiteral("Q"));
    EXPECT_EQ(openAI->calls().size(), 1);
    EXPECT_EQ(claude->calls().size(), 0);
    EXPECT_EQ(vm->messages().last().serviceType, AIServiceType::openAI);
}

TEST_F(ChatViewModelTest, SelectingAFamilyMovesTheOpenRouterModel)
{
    ChatViewModel::Dependencies d = deps();
    // A real OpenRouterService over an in-memory keychain; the test sends it no question and only
    // reads its current model.
    KeychainManager keychain(std::make_shared<MemoryKeychainBackend>(), settings, QStringLiteral("com.zelvora.test"));
    auto router = std::make_shared<OpenRouterService>(AIClientDependencies{&keychain, &settings, nullptr, clock, QUrl("http://127.0.0.1:1/x"), 60000});
    // Both service types get the same service, so picking a family has to change that one
    // service's model.
    d.makeBackend = [router](AIServiceType) { return router; };
    ChatViewModel vm(&player, d);
    vm.selectService(AIServiceType::openAI);
    EXPECT_EQ(router->getCurrentModel(), QStringLiteral("openai/gpt-4o"));
    EXPECT_EQ(vm.selectedModel()->id, QStringLiteral("openai/gpt-4o"));
}

TEST_F(ChatViewModelTest, TimestampClicksSeekExactlyWhenThereIsAPlayer)
{
    auto vm = make();
    // A click seeks to exactly the second given.
    vm->handleTimestampClick(83.0);
    EXPECT_EQ(player.seeks, (QList<double>{83.0}));
    // NaN and negative times are ignored.
    vm->handleTimestampClick(std::nan(""));
    vm->handleTimestampClick(-4);
    EXPECT_EQ(player.seeks.size(), 1);
    // With no player attached, even a valid time does nothing.
    player.setHasPlayer(false);
    vm->handleTimestampClick(5.0);
    EXPECT_EQ(player.seeks.size(), 1);
}

TEST_F(ChatViewModelTest, WithoutAProjectNothingIsSavedAndNoTranscriptIsSent)
{
    // An empty project name means there is no project.
    player.setProjectName(QString());
    auto vm = make();
    ask(*vm, QStringLiteral("Q"));
    EXPECT_FALSE(claude->calls()[0].project);
    EXPECT_FALSE(claude->calls()[0].transcript);
    EXPECT_EQ(vm->messages().size(), 3);
    // With no project, no history file is written in the temporary root.
    EXPECT_TRUE(QDir(root.path()).entryList({QStringLiteral("*.json")}, QDir::Files).isEmpty());
}
