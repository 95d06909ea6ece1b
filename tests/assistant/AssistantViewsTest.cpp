/*
 * Drives the assistant panel through its public surfaces. Pure checks cover timestamp segmenting
 * and the typing-dot motion. Widget tests build an ArdenoView over a ChatViewModel whose backends
 * are two FakeAIService objects, chosen by service type. Keyring tests put the real OpenRouter
 * client over scripted, blocking or slow keychain backends. Tests steer replies, keys and held
 * answers through the fakes, then watch the view, list model and settings sheet follow. Keyring
 * tests build everything on the stack for each case, so each gets a fresh keychain, settings and
 * temporary project root, and they check that no keychain call ran on the GUI thread.
 */
#include "app/AlertPresenter.h"
#include "assistant/APIKeySheetModel.h"
#include "assistant/ArdenoView.h"
#include "assistant/ChatHistoryStore.h"
#include "assistant/ChatMessageListModel.h"
#include "assistant/ChatViewModel.h"
#include "assistant/MessageBubbleDelegate.h"
#include "assistant/ModelSelectorView.h"
#include "assistant/OpenRouterService.h"
#include "support/MenuTextChecks.h"
#include "assistant/SettingsView.h"
#include "assistant/TimelinkedText.h"
#include "assistant/TypingIndicator.h"
#include "platform/MemoryKeychainBackend.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsStore.h"
#include "projects/APIKeyCache.h"
#include "support/BlockingKeychainBackend.h"
#include "support/FakeAIService.h"
#include "support/FakeChatPlayer.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/ScriptedReadKeychainBackend.h"
#include "support/SlowKeychainBackend.h"
#include "support/WaitUntil.h"

#include <QAbstractItemView>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;

using Segment = TimelinkedText::TextSegment;

namespace {

// Builds a stamp with a fresh random id. The expected link segments carry this stamp text, not the
// slice of content between start and end: the 'overlapping' case gets links '[A]' and '[B]' out of
// 'abcdefghijkl'.
DetectedTimestamp stamp(const char* text, double seconds, int start, int end)
{
    return DetectedTimestamp{QUuid::createUuid(), QString::fromUtf8(text), seconds, start, end};
}

Segment plain(const QString& text) { return Segment{Segment::Kind::plainText, text, 0.0}; }
Segment link(const char* text, double seconds) { return Segment{Segment::Kind::timestamp, QString::fromUtf8(text), seconds}; }

} // namespace

TEST(TimelinkedTextTest, CutsTheTextAtEachStamp)
{
    // The first character takes two UTF-16 units, so the stamp found by detectTimestamps starts at
    // index 6. buildSegments must cut on those same UTF-16 offsets for the plain prefix to come
    // out whole.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80 at [0:05] ok");
    const struct {
        const char* what;
        QString content;
        QList<DetectedTimestamp> stamps;
        QList<Segment> expected;
    } cases[] = {
        {"two stamps", "See [1:23] and [2:05].", {stamp("[1:23]", 83, 4, 10), stamp("[2:05]", 125, 15, 21)},
         {plain("See "), link("[1:23]", 83), plain(" and "), link("[2:05]", 125), plain(".")}},
        {"out of order", "See [1:23] and [2:05].", {stamp("[2:05]", 125, 15, 21), stamp("[1:23]", 83, 4, 10)},
         {plain("See "), link("[1:23]", 83), plain(" and "), link("[2:05]", 125), plain(".")}},
        {"edges and adjacent", "[0:01][0:02]", {stamp("[0:01]", 1, 0, 6), stamp("[0:02]", 2, 6, 12)},
         {link("[0:01]", 1), link("[0:02]", 2)}},
        {"emoji before", emoji, ChatViewModel::detectTimestamps(emoji),
         {plain(QString::fromUtf8("\xF0\x9F\x98\x80 at ")), link("[0:05]", 5), plain(" ok")}},
        {"overlapping", "abcdefghijkl", {stamp("[A]", 1, 0, 6), stamp("[B]", 2, 3, 8)},
         {link("[A]", 1), link("[B]", 2), plain("ijkl")}},
        {"empty", "", {}, {}},
        {"past the end", "Hello [1:00]", {stamp("[1:00]", 60, 6, 40)}, {plain("Hello [1:00]")}},
        {"reversed", "Hello [1:00] bye", {stamp("[1:00]", 60, 12, 6), stamp("[1:00]", 60, 6, 12)},
         {plain("Hello "), link("[1:00]", 60), plain(" bye")}},
        {"negative", "Hi [0:01]", {stamp("[0:01]", 1, -3, 2)}, {plain("Hi [0:01]")}},
    };
    // Rules traced through the cases. Stamps are taken in start order: case two gives them
    // reversed and gets case one's result. A stamp starting inside the previous one still becomes
    // a link, and the text resumes at its end, so 'overlapping' leaves 'ijkl' from index 8. A
    // stamp ending past the text, starting after its end or starting below zero is dropped, and
    // its text stays plain. Empty content gives no segments.
    for (const auto& c : cases)
        EXPECT_EQ(TimelinkedText::buildSegments(c.content, c.stamps), c.expected) << c.what;
}

TEST(TypingIndicatorTest, DotsAtRestAndOverAPeriod)
{
    // At rest the three dots get different offsets (0, about 2.87 and about 4.00), so they are not
    // in step.
    const std::array<double, 3> rest = TypingIndicator::dotOffsets(0.0);
    EXPECT_DOUBLE_EQ(rest[0], 0.0);
    EXPECT_NEAR(rest[1], 2.87, 0.01);
    EXPECT_NEAR(rest[2], 4.00, 0.01);
    EXPECT_DOUBLE_EQ(TypingIndicator::offsetAt(0.0), 0.0);
    // offsetAt(0.75) is pi to four places, and the same value comes back at 0.75 + 1.5, so the
    // single-dot offset repeats after 1.5.
    EXPECT_NEAR(TypingIndicator::offsetAt(0.75), 3.14159, 1e-4);
    EXPECT_NEAR(TypingIndicator::offsetAt(1.5 + 0.75), 3.14159, 1e-4);
}

namespace {

// Stands in for modal dialogs. runModal records each alert and returns the preset answer, which
// the clear-history test reads as the pressed button's index: 0 for 'Clear History', 1 for
// 'Cancel'.
class AnsweringAlerts final : public AlertPresenter {
public:
    int answer = 1;
    QList<AlertSpec> shown;
    int runModal(const AlertSpec& alert) override
    {
        shown.append(alert);
        return answer;
    }
    // No progress dialog is shown; the returned closer does nothing. Opening a URL reports success
    // without opening anything.
    std::function<void()> showProgress(const AlertSpec&) override { return [] {}; }
    bool openUrl(const QUrl&) override { return true; }
};

// A chat over the real OpenRouter client on `keychain`, whose service is unreachable.
ChatViewModel::Dependencies openRouterChat(KeychainManager& keychain, SettingsStore& settings, NotificationCenter& notifications,
                                           const QTemporaryDir& root)
{
    ChatViewModel::Dependencies d;
    d.settings = &settings;
    d.notifications = &notifications;
    d.clock = std::make_shared<FakeClock>();
    // Every service type gets a new OpenRouterService on the same keychain and settings, which is
    // why one stored OpenRouter key answers for both families. keychain and settings are captured
    // by reference, so they must outlive the chat.
    d.makeBackend = [&keychain, &settings](AIServiceType) -> std::shared_ptr<AIServiceProtocol> {
        AIClientDependencies client;
        client.keychain = &keychain;
        client.settings = &settings;
        client.endpoint = QUrl(QStringLiteral("http://127.0.0.1:9/api/v1/chat/completions"));
        return std::make_shared<OpenRouterService>(client);
    };
    // Project folders resolve under the temporary root, which must also outlive the returned
    // dependencies.
    d.projectFolder = [&root](const QString& name) { return root.filePath(name); };
    return d;
}

// Gives each test a project folder 'Alpha' under a temporary root, a chat over the two fakes, and
// a 520×640 view. Members are declared so the root, settings and fakes are built before, and
// destroyed after, the chat and view that point at them.
class AssistantViewTest : public ::testing::Test {
protected:
    AssistantViewTest()
    {
        // The folder must exist before the chat is created, so the history read the chat starts
        // finds it.
        QDir(root.path()).mkpath("Alpha");
        player.setProjectName("Alpha");
        ChatViewModel::Dependencies d;
        d.settings = &settings;
        d.notifications = &notifications;
        d.clock = std::make_shared<FakeClock>();
        d.makeBackend = [this](AIServiceType type) -> std::shared_ptr<AIServiceProtocol> {
            // Claude requests get the claude fake and every other type gets the openAI fake, so a
            // test steers a family by scripting its fake.
            return type == AIServiceType::claude ? claude : openAI;
        };
        d.projectFolder = [this](const QString& name) { return root.filePath(name); };
        chat = std::make_unique<ChatViewModel>(&player, d);
        // The project's history is read on the history store's queue.
        ChatHistoryStore::shared().drain();
        // Delivers the queued load result to the chat before the view is built, so the view starts
        // from the loaded messages.
        QCoreApplication::sendPostedEvents();
        view = std::make_unique<ArdenoView>(chat.get(), alerts);
        view->resize(520, 640);
    }
    ~AssistantViewTest() override
    {
        // The view is destroyed before the chat it was built over.
        view.reset();
        chat.reset();
        ChatHistoryStore::shared().drain(); // before the project folders go
    }

    // Sends a question and waits for the reply, so after a plain reply the list has grown by a
    // question and an answer.
    void ask(const QString& text)
    {
        chat->sendMessage(text);
        ASSERT_TRUE(waitUntil([&] { return !chat->isProcessing(); }));
    }

    QTemporaryDir root;
    SettingsStore settings;
    NotificationCenter notifications;
    FakeChatPlayer player;
    std::shared_ptr<FakeAIService> claude = std::make_shared<FakeAIService>();
    std::shared_ptr<FakeAIService> openAI = std::make_shared<FakeAIService>();
    std::shared_ptr<AnsweringAlerts> alerts = std::make_shared<AnsweringAlerts>();
    std::unique_ptr<ChatViewModel> chat;
    std::unique_ptr<ArdenoView> view;
};

} // namespace

TEST_F(AssistantViewTest, ClickingAStampLinkSeeksThePlayer)
{
    // With this reply the answer bubble lays out as five rows: plain 'See ', link '[1:23]', plain
    // ' and ', link '[2:05]', plain '.'. Row 3 is therefore the link for 125 seconds.
    claude->setReply(AIServiceReply::success(QStringLiteral("See [1:23] and [2:05].")));
    view->show();
    ask(QStringLiteral("Where?"));
    QListView* list = view->messageList();
    // The answer is the last message, after the welcome and the question.
    const int row = static_cast<int>(chat->messages().size()) - 1;
    const QModelIndex index = view->listModel()->index(row);
    // Scrolling to the row and processing events makes visualRect valid, so the clicks land on the
    // bubble.
    list->scrollTo(index);
    QApplication::processEvents();
    const QRect rect = list->visualRect(index);
    ASSERT_TRUE(rect.isValid());
    // Row rectangles from layoutFor are relative to the item, so each click adds them to the
    // item's top-left in viewport coordinates.
    const MessageBubbleDelegate::Layout layout =
        MessageBubbleDelegate::layoutFor(chat->messages()[row], list->viewport()->width(), list->font());
    ASSERT_EQ(layout.rows.size(), 5);
    ASSERT_TRUE(layout.rows[3].isLink);
    // A click on plain text does nothing; a click on the second link seeks to 125 s.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.topLeft() + layout.rows[0].rect.center());
    EXPECT_TRUE(player.seeks.isEmpty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.topLeft() + layout.rows[3].rect.center());
    EXPECT_EQ(player.seeks, (QList<double>{125.0}));
    // A user's own "[1:23]" is never a link.
    const Message question = chat->messages()[row - 1];
    // A single row means the user's text is laid out whole, with no link cut out of it.
    EXPECT_EQ(MessageBubbleDelegate::layoutFor(question, 500, list->font()).rows.size(), 1);
}

TEST_F(AssistantViewTest, InputSendsOnReturnAndWaitsWhileAReplyIsPending)
{
    view->show();
    QPlainTextEdit* input = view->inputField();
    // With an empty field Send is off, and Return sends nothing: only the welcome message is
    // present.
    EXPECT_FALSE(view->sendButton()->isEnabled());
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(chat->messages().size(), 1);

    // Whitespace alone enables Send and is sent unchanged, as the following checks show.
    QTest::keyClicks(input, "  ");
    EXPECT_TRUE(view->sendButton()->isEnabled());
    // Held replies keep the chat processing, so the typing indicator takes row 2, after the
    // welcome and the question.
    claude->holdReplies(true);
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_TRUE(input->toPlainText().isEmpty());
    ASSERT_EQ(chat->messages().size(), 2);
    EXPECT_EQ(chat->messages()[1].content, QStringLiteral("  "));
    EXPECT_EQ(view->listModel()->typingRow(), 2);

    // While a reply is pending, Send stays off and Return leaves the typed text in the field
    // instead of sending it.
    QTest::keyClicks(input, "next");
    EXPECT_FALSE(view->sendButton()->isEnabled());
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(input->toPlainText(), QStringLiteral("next"));
    EXPECT_EQ(chat->messages().size(), 2);
    // Once the held reply is released, the indicator row goes and the answer takes its place,
    // giving three rows.
    claude->release();
    ASSERT_TRUE(waitUntil([&] { return !chat->isProcessing(); }));
    EXPECT_EQ(view->listModel()->typingRow(), -1);
    EXPECT_EQ(view->listModel()->rowCount(), 3);
}

TEST_F(AssistantViewTest, ClearAsksFirstAndErrorAndKeyRowsFollowTheModel)
{
    view->show();
    ask(QStringLiteral("Q"));
    ASSERT_EQ(chat->messages().size(), 3);
    // Answer 1 picks 'Cancel', the second button, so nothing is cleared; answer 0 then picks
    // 'Clear History'.
    alerts->answer = 1;
    view->confirmClearHistory();
    EXPECT_EQ(chat->messages().size(), 3);
    ASSERT_EQ(alerts->shown.size(), 1);
    EXPECT_EQ(alerts->shown[0].buttons, (QStringList{"Clear History", "Cancel"}));
    EXPECT_EQ(alerts->shown[0].style, AlertSpec::Style::warning);
    alerts->answer = 0;
    view->confirmClearHistory();
    // Clearing leaves one message holding clearedText rather than an empty list.
    ASSERT_EQ(chat->messages().size(), 1);
    EXPECT_EQ(chat->messages()[0].content, ChatViewModel::clearedText());

    // The row shows here because the claude fake holds no key yet.
    EXPECT_TRUE(view->missingKeyRow()->isVisible());
    // Every family goes through OpenRouter: the row asks for that key, never the family maker's.
    QStringList rowTexts;
    for (QLabel* label : view->missingKeyRow()->findChildren<QLabel*>())
        rowTexts << label->text();
    EXPECT_TRUE(rowTexts.contains(QStringLiteral("OpenRouter API key is missing. Please add it in settings.")))
        << rowTexts.join(QStringLiteral(" | ")).toStdString();
    // Giving the fake a key and selecting the service again lets the chat learn of the key, which
    // hides the row.
    claude->setKey(QStringLiteral("k"));
    chat->selectService(AIServiceType::claude);
    EXPECT_FALSE(view->missingKeyRow()->isVisible());

    // The markup must reach the label as plain text, so it is shown literally rather than rendered
    // bold.
    chat->setErrorMessage(QStringLiteral("<b>Server error</b>"));
    EXPECT_TRUE(view->errorRow()->isVisible());
    const QList<QLabel*> labels = view->errorRow()->findChildren<QLabel*>();
    const bool plainShown = std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
        return l->text() == QStringLiteral("<b>Server error</b>") && l->textFormat() == Qt::PlainText;
    });
    EXPECT_TRUE(plainShown);
    // Clicking every tool button in the row dismisses the error: the chat's message clears and the
    // row hides.
    for (QToolButton* button : view->errorRow()->findChildren<QToolButton*>())
        button->click();
    EXPECT_FALSE(chat->errorMessage());
    EXPECT_FALSE(view->errorRow()->isVisible());
}

TEST_F(AssistantViewTest, KeySheetKeepsTheStoredKeyBehindItsMask)
{
    claude->setKey(QStringLiteral("stored-secret"));
    // sheetShown loads the field. With a stored key it shows the fixed mask of 22 characters,
    // never the key itself, and no test result.
    APIKeySheetModel sheet(chat.get());
    sheet.sheetShown();
    EXPECT_EQ(sheet.keyText(), APIKeySheetModel::keyMask());
    EXPECT_EQ(sheet.keyText().size(), 22);
    EXPECT_FALSE(sheet.testResult());

    // Saving or testing the untouched mask keeps the stored key.
    QSignalSpy saves(&sheet, &APIKeySheetModel::saveFinished);
    // saveFinished carries success. The untouched mask saves as a success without storing
    // anything, and testing sends the stored key.
    sheet.saveAPIKey();
    ASSERT_EQ(saves.size(), 1);
    EXPECT_TRUE(saves.takeFirst().at(0).toBool());
    sheet.testAPIKey();
    ASSERT_TRUE(waitUntil([&] { return !sheet.isTestingAPI(); }));
    EXPECT_TRUE(claude->storedKeys().isEmpty());
    EXPECT_EQ(claude->testedKeys(), QStringList{"stored-secret"});
    EXPECT_EQ(sheet.testResult(), true);

    // A blank entry never replaces it.
    sheet.setKeyText(QStringLiteral("   "));
    // A whitespace-only entry reports a failed save and a false test result, while the stored key
    // stays.
    sheet.saveAPIKey();
    ASSERT_EQ(saves.size(), 1);
    EXPECT_FALSE(saves.takeFirst().at(0).toBool());
    sheet.testAPIKey();
    EXPECT_EQ(sheet.testResult(), false);
    EXPECT_EQ(claude->key(), QStringLiteral("stored-secret"));

    // A typed key is stored before it is tested; a rejected one shows the failure.
    claude->setTestResult(false);
    sheet.setKeyText(QStringLiteral("new-key"));
    sheet.testAPIKey();
    ASSERT_TRUE(waitUntil([&] { return !sheet.isTestingAPI(); }));
    EXPECT_EQ(claude->key(), QStringLiteral("new-key"));
    EXPECT_EQ(sheet.testResult(), false);

    // Switching the family reloads the field for it and clears the result.
    sheet.selectTab(1);
    EXPECT_EQ(chat->selectedServiceType(), AIServiceType::openAI);
    EXPECT_TRUE(sheet.keyText().isEmpty());
    EXPECT_FALSE(sheet.testResult());
    EXPECT_FALSE(sheet.canSave());
}

TEST_F(AssistantViewTest, KeySheetViewFollowsItsModel)
{
    claude->setKey(QStringLiteral("stored"));
    view->show();
    // Opening settings builds the sheet over its own model, which puts the mask into a password
    // field for the stored key.
    view->showSettings();
    SettingsView* sheet = view->settingsSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(waitUntil([&] { return sheet->isVisible(); }));
    auto* field = sheet->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field->text(), APIKeySheetModel::keyMask());
    QPushButton* save = nullptr;
    for (QPushButton* button : sheet->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Save"))
            save = button;
    }
    ASSERT_TRUE(save);
    // Saving with the mask still in the field closes the sheet and leaves the stored key
    // untouched.
    save->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(claude->storedKeys().isEmpty());
    EXPECT_EQ(claude->key(), QStringLiteral("stored"));
}

// Every family's tab edits the one OpenRouter key, which is sent to OpenRouter: the sheet asks for
// that key, never for a key of the models' maker. The family names stay on the tabs.
TEST_F(AssistantViewTest, KeySheetAsksForTheOpenRouterKeyWhicheverFamilyIsPicked)
{
    view->show();
    view->showSettings();
    SettingsView* sheet = view->settingsSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(waitUntil([&] { return sheet->isVisible(); }));
    // Tab 1 first, then back to 0, so the texts are checked after a switch in both directions.
    for (int tab : {1, 0}) {
        SCOPED_TRACE(tab);
        sheet->model()->selectTab(tab);
        // Processing events lets the sheet relabel itself for the newly selected tab.
        QApplication::processEvents();
        QStringList labels;
        for (QLabel* label : sheet->findChildren<QLabel*>()) {
            if (!label->text().isEmpty())
                labels << label->text();
        }
        EXPECT_TRUE(labels.contains(QStringLiteral("OpenRouter API Settings"))) << labels.join(" | ").toStdString();
        EXPECT_TRUE(labels.contains(QStringLiteral("Enter your OpenRouter API key to enable the AI assistant.")))
            << labels.join(" | ").toStdString();
        for (const QString& text : std::as_const(labels)) {
            EXPECT_FALSE(text.contains(QStringLiteral("Anthropic")) || text.contains(QStringLiteral("OpenAI"))
                         || text.contains(QStringLiteral("Claude")) || text.contains(QStringLiteral("GPT")))
                << text.toStdString();
        }
        // The family names stay on the segment buttons even though the labels avoid them.
        QStringList segments;
        for (QPushButton* button : sheet->findChildren<QPushButton*>())
            segments << button->text();
        EXPECT_TRUE(segments.contains(QStringLiteral("Claude (Anthropic)")));
        EXPECT_TRUE(segments.contains(QStringLiteral("GPT (OpenAI)")));
    }
}

TEST_F(AssistantViewTest, ModelSelectorRowsCallTheViewModelAndOnlyDoneCloses)
{
    view->show();
    view->toggleModelSelector();
    ModelSelectorView* selector = view->modelSelector();
    ASSERT_TRUE(selector);
    ASSERT_TRUE(waitUntil([&] { return selector->isVisible(); }));
    // Rows are found by object name: 'service:' plus the service name, or 'model:' plus the model
    // id.
    auto* gpt = selector->findChild<QPushButton*>(QStringLiteral("service:OpenAI"));
    ASSERT_TRUE(gpt);
    EXPECT_FALSE(gpt->isChecked());
    // A service row switches the chat's service but leaves the selector open.
    gpt->click();
    EXPECT_EQ(chat->selectedServiceType(), AIServiceType::openAI);
    EXPECT_TRUE(selector->isVisible());
    // A predicate that is never true turns waitUntil into a short fixed pause. This lets the
    // selector refresh before the row is looked up again instead of reusing the old pointer.
    waitUntil([] { return false; }, 20);
    auto* gptRow = selector->findChild<QPushButton*>(QStringLiteral("service:OpenAI"));
    ASSERT_TRUE(gptRow);
    EXPECT_TRUE(gptRow->isChecked());
    auto* model = selector->findChild<QPushButton*>(QStringLiteral("model:openai/gpt-4o"));
    ASSERT_TRUE(model);
    // Choosing a model sets it on the chat and on the openAI fake, and the service button's text
    // then starts with the family name.
    model->click();
    EXPECT_EQ(chat->selectedModel()->id, QStringLiteral("openai/gpt-4o"));
    EXPECT_EQ(openAI->getCurrentModel(), QStringLiteral("openai/gpt-4o"));
    EXPECT_TRUE(view->serviceButton()->text().startsWith(QStringLiteral("GPT (OpenAI)")));
    // Only Done closes the selector; the wait accepts either a destroyed or a hidden selector.
    selector->findChild<QPushButton*>(QStringLiteral("doneButton"))->click();
    EXPECT_TRUE(waitUntil([&] { return !view->modelSelector() || !view->modelSelector()->isVisible(); }));
}

// A model name holding "&" is shown as written in the model selector and gives its row no
// keyboard shortcut.
TEST_F(AssistantViewTest, ModelNamesAreShownAsWritten)
{
    // An '&' in button text marks a keyboard shortcut in Qt, so the row text must escape it for
    // the name to be drawn as written.
    claude->m_models = {{QStringLiteral("anthropic/r-and-d"), QStringLiteral("R&D Sonnet")},
                        {QStringLiteral("anthropic/plain"), QStringLiteral("Plain")}};
    chat->selectService(AIServiceType::claude);
    view->show();
    view->toggleModelSelector();
    ModelSelectorView* selector = view->modelSelector();
    ASSERT_TRUE(selector);
    ASSERT_TRUE(waitUntil([&] { return selector->isVisible(); }));
    auto* row = selector->findChild<QPushButton*>(QStringLiteral("model:anthropic/r-and-d"));
    ASSERT_TRUE(row);
    EXPECT_TRUE(drawnMenuText(row->text()).startsWith(QStringLiteral("R&D Sonnet"))) << row->text().toStdString();
    EXPECT_TRUE(mnemonicOf(row->text()).isEmpty());
}

TEST_F(AssistantViewTest, ListModelInsertsRowsAndAnimatesOnlyTheIndicator)
{
    ChatMessageListModel* model = view->listModel();
    // The spies check that the model changes row by row: no reset, and at least one insertion each
    // for the question and the answer.
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    ask(QStringLiteral("Q"));
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(model->rowCount(), 3);
    EXPECT_GE(inserted.count(), 2);

    // With a held reply the rows are welcome, Q, answer, Q2, so the indicator sits at row 4.
    claude->holdReplies(true);
    chat->sendMessage(QStringLiteral("Q2"));
    const int typing = model->typingRow();
    ASSERT_EQ(typing, 4);
    changed.clear();
    // Moving the animation offset must emit exactly one dataChanged, covering only the indicator
    // row, so the message rows are not repainted on each frame.
    model->setAnimationOffset(1.0);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), typing);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), typing);
    EXPECT_EQ(model->data(model->index(typing), ChatMessageListModel::RowIdentityRole).toString(), QStringLiteral("typingIndicator"));
    // Releases the held reply and waits for it, so the test ends with no request pending.
    claude->release();
    ASSERT_TRUE(waitUntil([&] { return !chat->isProcessing(); }));
}

// The panel and its key sheet over the real OpenRouter client, whose keyring waits behind a
// prompt until the test lets it answer.
TEST(AssistantKeyringTest, PanelAndSheetNeverWaitForTheKeyring)
{
    QTemporaryDir root;
    SettingsStore settings;
    NotificationCenter notifications;
    FakeChatPlayer player;
    auto memory = std::make_shared<MemoryKeychainBackend>();
    auto blocking = std::make_shared<BlockingKeychainBackend>(memory);
    // SlowKeychainBackend records every call made on the GUI thread, which the final check reads.
    auto keyring = std::make_shared<SlowKeychainBackend>(blocking, 0);
    KeychainManager keychain(keyring, settings, QStringLiteral("com.zelvora.test"));
    LogCapture log;
    // Held before the chat exists, so the chat's first key read waits from the start.
    blocking->hold();

    ChatViewModel chat(&player, openRouterChat(keychain, settings, notifications, root));
    ArdenoView view(&chat, std::make_shared<AnsweringAlerts>());
    view.resize(520, 640);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // While the keyring has not answered, typing goes on and no missing key is claimed.
    ASSERT_TRUE(blocking->waitForWaitingCall());
    QTest::keyClicks(view.inputField(), "What happens at the start?");
    QApplication::processEvents();
    // nullopt means the key is still unknown, which is distinct from false, the value that shows
    // the missing-key row.
    EXPECT_EQ(chat.hasAPIKey(), std::nullopt);
    EXPECT_FALSE(view.missingKeyRow()->isVisible());

    // It answers: no key is stored, and the banner says so.
    blocking->release();
    // The memory store is empty, so once released the answer is 'no key' and the row appears.
    ASSERT_TRUE(waitUntil([&] { return view.missingKeyRow()->isVisible(); }, 5000));

    // A save through the sheet runs on a worker, with progress, and closes the sheet once stored.
    view.showSettings();
    SettingsView* sheet = view.settingsSheet();
    ASSERT_TRUE(waitUntil([&] { return sheet->isVisible(); }));
    auto* field = sheet->findChild<QLineEdit*>();
    auto* busy = sheet->findChild<QProgressBar*>();
    QPushButton* save = nullptr;
    for (QPushButton* button : sheet->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Save"))
            save = button;
    }
    ASSERT_TRUE(field && busy && save);
    EXPECT_TRUE(field->text().isEmpty());
    // Holding again makes the save's keychain write wait, which freezes the sheet in its busy
    // state long enough to inspect.
    blocking->hold();
    QTest::keyClicks(field, "sk-or-typed");
    save->click();
    ASSERT_TRUE(blocking->waitForWaitingCall());
    QApplication::processEvents();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(busy->isVisible());
    EXPECT_FALSE(save->isEnabled());
    blocking->release();
    ASSERT_TRUE(waitUntil([&] { return !sheet->isVisible(); }, 5000));
    ASSERT_TRUE(waitUntil([&] { return !view.missingKeyRow()->isVisible(); }, 5000));
    // The typed key lands in the memory store, as raw bytes, under the OpenRouter service and
    // account.
    EXPECT_EQ(memory->item(keychain.serviceFor(KeychainManager::APIProvider::openRouter),
                           KeychainManager::accountFor(KeychainManager::APIProvider::openRouter)),
              QByteArray("sk-or-typed"));
    // Both families go through the one OpenRouter key.
    chat.selectService(AIServiceType::openAI);
    EXPECT_EQ(chat.hasAPIKey(), true);
    // Every keychain call must have run off the GUI thread, and nothing may have logged that the
    // GUI thread waited.
    EXPECT_TRUE(keyring->guiThreadCalls().isEmpty()) << keyring->guiThreadCalls().join(", ").toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("The GUI thread waited for the keyring")));
}

// The keyring fails the panel's first read of the OpenRouter key (locked, unlock dismissed): the
// key is unknown, not missing, and the next use reads it again off the GUI thread; the key found
// then reaches the panel and the sheet.
TEST(AssistantKeyringTest, AKeyTheKeyringFailedToGiveIsReadAgainByTheNextUse)
{
    // Each case is a different first use after the failed read. Both must cause exactly one more
    // read, which then finds the key.
    struct Case {
        const char* name;
        std::function<void(ArdenoView&, ChatViewModel&)> use;
    };
    const Case cases[] = {
        {"the key sheet opens",
         [](ArdenoView& view, ChatViewModel&) {
             view.showSettings();
             SettingsView* sheet = view.settingsSheet();
             ASSERT_TRUE(sheet);
             ASSERT_TRUE(waitUntil([&] { return sheet->isVisible(); }));
             auto* field = sheet->findChild<QLineEdit*>();
             ASSERT_TRUE(field);
             // The field shows the mask once the second read has found the stored key.
             ASSERT_TRUE(waitUntil([&] { return field->text() == APIKeySheetModel::keyMask(); }, 5000));
         }},
        {"a question is sent",
         [](ArdenoView&, ChatViewModel& chat) {
             chat.sendMessage(QStringLiteral("What happens?"));
             ASSERT_TRUE(waitUntil([&] { return !chat.isProcessing(); }, 10000));
             // The key was sent: the failure is the unreachable service's, not a missing key.
             ASSERT_TRUE(chat.errorMessage().has_value());
             EXPECT_NE(*chat.errorMessage(), AIServiceError::apiKeyMissing().localizedDescription());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        SettingsStore settings;
        NotificationCenter notifications;
        FakeChatPlayer player;
        auto memory = std::make_shared<MemoryKeychainBackend>();
        // The scripted backend fails the reads it is told to, with the given status, and counts
        // all reads.
        auto scripted = std::make_shared<ScriptedReadKeychainBackend>(memory);
        // Each call takes a moment, as a real keyring's does: every load asked for while the
        // window is being built joins the first read instead of racing it.
        auto keyring = std::make_shared<SlowKeychainBackend>(scripted, 300);
        KeychainManager keychain(keyring, settings, QStringLiteral("com.zelvora.test"));
        // A key is stored before the chat starts, so only the scripted failure keeps it from the
        // first read.
        memory->store(keychain.serviceFor(KeychainManager::APIProvider::openRouter),
                      KeychainManager::accountFor(KeychainManager::APIProvider::openRouter), "sk-or-stored");
        scripted->failNextReads({KeychainResult::Status::Unavailable});

        ChatViewModel chat(&player, openRouterChat(keychain, settings, notifications, root));
        QSignalSpy keyChanges(&chat, &ChatViewModel::apiKeyChanged);
        ArdenoView view(&chat, std::make_shared<AnsweringAlerts>());
        view.resize(520, 640);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

        // The first read failed: not "missing", and nothing announced.
        APIKeyCache* cache = chat.service(AIServiceType::claude)->keyCache();
        ASSERT_TRUE(cache);
        ASSERT_TRUE(waitUntil([&] { return cache->lastReadFailed(); }, 5000));
        // One read so far: the loads started while the window was built joined it.
        EXPECT_EQ(scripted->reads(), 1);
        EXPECT_EQ(chat.hasAPIKey(), std::nullopt);
        EXPECT_FALSE(view.missingKeyRow()->isVisible());
        // Typing asks nothing of the keyring.
        QTest::keyClicks(view.inputField(), "What happens?");
        QApplication::processEvents();
        // Still one read: typing does not retry the failed read.
        EXPECT_EQ(scripted->reads(), 1);

        c.use(view, chat);
        // The use causes exactly one new read; it succeeds, and apiKeyChanged announces the found
        // key.
        EXPECT_EQ(scripted->reads(), 2);
        ASSERT_TRUE(waitUntil([&] { return chat.hasAPIKey() == true; }, 5000));
        EXPECT_GE(keyChanges.count(), 1);
        EXPECT_FALSE(view.missingKeyRow()->isVisible());
        EXPECT_TRUE(keyring->guiThreadCalls().isEmpty()) << keyring->guiThreadCalls().join(", ").toStdString();
    }
}

// A key saved through the sheet takes the missing-key row away at once, however the sheet was used;
// the error of the question asked without a key stays until dismissed or the next reply, both rows
// having shown together.
TEST(AssistantKeyringTest, ASavedKeyTakesTheMissingKeyRowAwayAndLeavesTheErrorRow)
{
    struct Case {
        const char* name;
        bool testFirst; // "Test Key" before "Save"
    };
    // Both cases end with Save; the second runs Test Key first, against the unreachable service.
    const Case cases[] = {{"Save", false}, {"Test Key, then Save", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        SettingsStore settings;
        NotificationCenter notifications;
        FakeChatPlayer player;
        auto memory = std::make_shared<MemoryKeychainBackend>();
        // The keychain uses the memory store directly with nothing stored, so the missing-key row
        // appears once the first read returns.
        KeychainManager keychain(memory, settings, QStringLiteral("com.zelvora.test"));
        ChatViewModel chat(&player, openRouterChat(keychain, settings, notifications, root));
        ArdenoView view(&chat, std::make_shared<AnsweringAlerts>());
        view.resize(520, 640);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        ASSERT_TRUE(waitUntil([&] { return view.missingKeyRow()->isVisible(); }, 5000));

        // Asking without a key ends in the missing-key error, with both rows shown at once.
        chat.sendMessage(QStringLiteral("What happens?"));
        ASSERT_TRUE(waitUntil([&] { return !chat.isProcessing(); }, 10000));
        ASSERT_EQ(chat.errorMessage(), AIServiceError::apiKeyMissing().localizedDescription());
        EXPECT_TRUE(view.errorRow()->isVisible());
        EXPECT_TRUE(view.missingKeyRow()->isVisible());

        // The missing-key row's add button opens the settings sheet.
        view.findChild<QToolButton*>(QStringLiteral("addKeyButton"))->click();
        SettingsView* sheet = view.settingsSheet();
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(waitUntil([&] { return sheet->isVisible(); }));
        auto* field = sheet->findChild<QLineEdit*>();
        QPushButton* save = nullptr;
        QPushButton* test = nullptr;
        for (QPushButton* button : sheet->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("Save"))
                save = button;
            else if (button->text() == QStringLiteral("Test Key"))
                test = button;
        }
        ASSERT_TRUE(field && save && test);
        QTest::keyClicks(field, "sk-or-typed");
        if (c.testFirst) {
            test->click();
            // The unreachable service answers the test; the key is stored either way.
            ASSERT_TRUE(waitUntil([&] { return test->isEnabled() && sheet->findChild<QProgressBar*>()->isHidden(); }, 10000));
        }
        save->click();
        ASSERT_TRUE(waitUntil([&] { return !sheet->isVisible(); }, 5000));
        QApplication::processEvents();
        EXPECT_FALSE(view.missingKeyRow()->isVisible());
        EXPECT_TRUE(view.errorRow()->isVisible());
        EXPECT_EQ(chat.hasAPIKey(), true);
    }
}
