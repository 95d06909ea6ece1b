#include "WorkspaceFixture.h"
#include "assistant/ArdenoView.h"
#include "assistant/ChatHistoryStore.h"
#include "assistant/ChatMessageListModel.h"
#include "assistant/ChatViewModel.h"
#include "assistant/ModelSelectorView.h"
#include "assistant/SettingsView.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsStore.h"
#include "support/FakeAIService.h"
#include "support/FakeChatPlayer.h"
#include "support/FakeClock.h"

#include "app/AppNavigationState.h"
#include "playback/ResizableDividerView.h"
#include "playback/VideoControlsView.h"
#include "playback/VolumeSlider.h"
#include "support/LogCapture.h"
#include "workspace/PlayerChatBinding.h"
#include "workspace/TranscriptLineDelegate.h"
#include "workspace/ProjectWorkspaceView.h"
#include "workspace/TranscriptLineListModel.h"
#include "workspace/TranscriptLineListView.h"
#include "workspace/TranscriptListRows.h"
#include "workspace/TranscriptPaneView.h"
#include "workspace/TranscriptPanelView.h"
#include "workspace/TranscriptionMethodPanel.h"
#include "workspace/WorkspaceLayout.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QShowEvent>
#include <QStackedWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

// --- Line list model: the current line moves by touching only the rows that change.

TEST(TranscriptLineListModelTest, MovingTheCurrentLineTouchesOnlyTheTwoRows)
{
    QList<TranscriptLine> lines;
    for (int i = 0; i < 20000; ++i)
        lines << TranscriptLine(QStringLiteral("l"), i * 2.0);
    TranscriptLineListModel model;
    model.setLines(lines, true);
    model.ensureVisible(19999);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    EXPECT_EQ(model.setCurrentTime(301.0), 150);
    ASSERT_EQ(changed.count(), 2); // old row 0 and new row 150
    for (const auto& args : changed)
        EXPECT_EQ(args.at(0).toModelIndex().row(), args.at(1).toModelIndex().row());
    EXPECT_EQ(changed.at(1).at(0).toModelIndex().row(), 150);
    changed.clear();
    model.setCurrentTime(301.5); // same line: nothing to redraw
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(model.data(model.index(150), TranscriptLineListModel::IsCurrentRole).toBool());
    EXPECT_FALSE(model.data(model.index(0), TranscriptLineListModel::IsCurrentRole).toBool());
}

TEST(TranscriptLineListModelTest, PagingFarInsertsOnceAndKeepsTheLoadedRows)
{
    QList<TranscriptLine> lines;
    for (int i = 0; i < 5000; ++i)
        lines << TranscriptLine(QStringLiteral("l"), i);
    TranscriptLineListModel model;
    model.setLines(lines, true);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    EXPECT_TRUE(model.ensureVisible(4321));
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(model.rowCount(), 4350);
    model.setLines(lines, false); // a reload under the same list keeps its pages
    EXPECT_EQ(model.rowCount(), 4350);
}

// --- Transcript pane

class TranscriptPaneTest : public WorkspaceFixture {
protected:
    TranscriptionViewModel& loaded(const QList<double>& times)
    {
        exists = true;
        lines = timedLines(times);
        TranscriptionViewModel& vm = make();
        vm.loadTranscript();
        settle();
        return vm;
    }
    // Shows the pane at a common size, once its lines are formatted.
    static void showLines(TranscriptPaneView& pane)
    {
        pane.resize(700, 500);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        waitUntil([&] { return !pane.isFormattingTranscript(); }, 3000);
        ASSERT_EQ(pane.card(), TranscriptPaneView::Card::lines);
    }
    QList<double> seeks;
};

TEST_F(TranscriptPaneTest, ClickingARowSeeksToItsStoredTimeAndRowZeroToZero)
{
    TranscriptionViewModel& vm = loaded({3.2, 42.5, 150.0, 7384.0});
    TranscriptPaneView pane(&vm, [this](double s) { seeks << s; });
    ASSERT_NO_FATAL_FAILURE(showLines(pane));
    QListView* list = pane.lineList()->listView();
    for (int row : {2, 0, 3, 1}) {
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        ASSERT_TRUE(rect.isValid()) << row;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }
    EXPECT_EQ(seeks, (QList<double>{150.0, 0.0, 7384.0, 42.5}));
}

// A click on the time pill, on the text and elsewhere on the row each say which it was, and each
// seeks to the line.
TEST_F(TranscriptPaneTest, PillTextAndRowClicksAreToldApart)
{
    TranscriptionViewModel& vm = loaded({3.2, 75.0, 150.0});
    TranscriptPaneView pane(&vm, [this](double s) { seeks << s; });
    ASSERT_NO_FATAL_FAILURE(showLines(pane));
    TranscriptLineListView* lineList = pane.lineList();
    QListView* list = lineList->listView();
    const QModelIndex index = list->model()->index(1, 0);
    const QRect row = list->visualRect(index);
    const QRect pill = lineList->delegate()->pillRect(row, index);
    const QRect text = lineList->delegate()->textRect(row, index);
    ASSERT_TRUE(row.contains(pill) && row.contains(text.center()));
    ASSERT_LT(text.right() + 20, row.right()); // the short line leaves the row's end empty

    LogCapture log;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, pill.center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, text.center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(row.right() - 10, row.center().y()));
    EXPECT_EQ(seeks, (QList<double>{75.0, 75.0, 75.0}));
    QStringList seeking;
    for (const QString& line : log.lines()) {
        if (line.contains(QStringLiteral("[SEEKING]")))
            seeking << line;
    }
    EXPECT_EQ(seeking.join(QLatin1Char('\n')).toStdString(), (QStringList{QStringLiteral("DEBUG: 🎯 [SEEKING] Button clicked with raw timestamp: 75"),
                                    QStringLiteral("DEBUG: 🎯 [SEEKING] Seeking to adjusted time: 75"),
                                    QStringLiteral("DEBUG: 🎯 [SEEKING] Text clicked with raw timestamp: 75"),
                                    QStringLiteral("DEBUG: 🎯 [SEEKING] Seeking to adjusted time: 75"),
                                    QStringLiteral("DEBUG: 🎯 [SEEKING] Line tapped with raw timestamp: 75"),
                                    QStringLiteral("DEBUG: 🎯 [SEEKING] Formatted timestamp: 01:15"),
                                    QStringLiteral("DEBUG: 🎯 [SEEKING] Seeking to adjusted time: 75")})
                                       .join(QLatin1Char('\n'))
                                       .toStdString());
}

// The pointer over a row marks it; leaving the list unmarks it, whichever row it was.
TEST_F(TranscriptPaneTest, LeavingTheListUnmarksTheHoveredRow)
{
    TranscriptionViewModel& vm = loaded({3.2, 42.5, 150.0});
    TranscriptPaneView pane(&vm, [this](double s) { seeks << s; });
    ASSERT_NO_FATAL_FAILURE(showLines(pane));
    QListView* list = pane.lineList()->listView();
    TranscriptLineListModel* model = pane.lineList()->model();
    QTest::mouseMove(list->viewport(), list->visualRect(list->model()->index(2, 0)).center());
    ASSERT_TRUE(waitUntil([&] { return model->hoveredLine() == 2; }, 3000));
    EXPECT_TRUE(model->data(model->index(2), TranscriptLineListModel::IsHoveredRole).toBool());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(list->viewport(), &leave);
    EXPECT_EQ(model->hoveredLine(), std::nullopt);
    EXPECT_FALSE(model->data(model->index(2), TranscriptLineListModel::IsHoveredRole).toBool());
}

TEST_F(TranscriptPaneTest, SearchSeeksStepsWithWrapAndReachesAHitFarDown)
{
    QList<double> times;
    for (int i = 0; i < 3000; ++i)
        times << i * 2.0;
    TranscriptionViewModel& vm = loaded(times);
    DisplayLines special = timedLines(times);
    special[0].text = QStringLiteral("The end");
    special[1].text = QStringLiteral("other");
    special[2900].text = QStringLiteral("THEN far away");
    lines = special;
    vm.forceRefresh();
    settle();
    advance(1.0);
    settle();
    TranscriptPaneView pane(&vm, [this](double s) { seeks << s; });
    pane.setShowSearchBar(true);
    pane.setSearchText(QStringLiteral("the"));
    pane.performSearch();
    // Every generated line says "the topic", so count only what the three rows add.
    const QList<int> matches = pane.matchedLineIndices();
    ASSERT_GE(matches.size(), 3);
    EXPECT_EQ(pane.currentMatchIndex(), 0);
    EXPECT_EQ(seeks.last(), 0.0);
    pane.navigateToMatch(false); // wraps to the last match
    EXPECT_EQ(pane.currentMatchIndex(), matches.size() - 1);
    EXPECT_DOUBLE_EQ(seeks.last(), times[matches.last()]);
    EXPECT_TRUE(pane.lineList()->model()->paging().isVisible(matches.last()));
    pane.navigateToMatch(true);
    EXPECT_EQ(pane.currentMatchIndex(), 0);
    EXPECT_EQ(pane.matchCounter()->text(), QStringLiteral("1 of %1").arg(matches.size()));
    pane.closeSearchBar();
    EXPECT_TRUE(pane.matchedLineIndices().isEmpty());
    EXPECT_TRUE(pane.searchText().isEmpty());
}

TEST_F(TranscriptPaneTest, SearchOfALineOnlyFarDownScrollsThere)
{
    QList<double> times;
    for (int i = 0; i < 4000; ++i)
        times << i * 1.0;
    exists = true;
    lines = timedLines(times);
    (*lines)[3990].text = QStringLiteral("needle");
    TranscriptionViewModel& vm = make();
    vm.loadTranscript();
    settle();
    TranscriptPaneView pane(&vm, [this](double s) { seeks << s; });
    pane.setSearchText(QStringLiteral("NEEDLE"));
    pane.performSearch();
    EXPECT_EQ(pane.matchedLineIndices(), QList<int>{3990});
    EXPECT_TRUE(pane.lineList()->model()->paging().isVisible(3990)); // beyond 50 pages of 50
    EXPECT_EQ(seeks, QList<double>{3990.0});
}

// "Load More" is a row after the loaded lines, inside the scrolling list: it scrolls with the
// lines, shows the next page and goes once every line is loaded.
TEST_F(TranscriptPaneTest, LoadMoreIsARowAfterTheLoadedLines)
{
    for (const auto& [lineCount, loadMore] : {std::pair{0, false}, std::pair{50, false}, std::pair{51, true}}) {
        SCOPED_TRACE(lineCount);
        QList<double> times;
        for (int i = 0; i < lineCount; ++i)
            times << i * 2.0;
        TranscriptionViewModel& vm = loaded(times);
        TranscriptPaneView pane(&vm, {});
        if (lineCount == 0) {
            pane.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        } else {
            ASSERT_NO_FATAL_FAILURE(showLines(pane));
        }
        TranscriptLineListView* lineList = pane.lineList();
        QListView* list = lineList->listView();
        EXPECT_EQ(list->model()->rowCount(), std::min(lineCount, 50) + (loadMore ? 1 : 0));
        ASSERT_EQ(lineList->loadMoreButton() != nullptr, loadMore);
        if (!loadMore)
            continue;
        QPushButton* button = lineList->loadMoreButton();
        EXPECT_EQ(button->text(), QStringLiteral("Load More"));
        EXPECT_EQ(button->parentWidget(), list->viewport()) << "the button is not inside the list";
        list->scrollToBottom();
        QCoreApplication::processEvents();
        const QRect lastLine = list->visualRect(list->model()->index(49, 0));
        EXPECT_GE(button->geometry().top(), lastLine.bottom());
        EXPECT_TRUE(list->viewport()->rect().contains(button->geometry())) << "the scrolled list does not show the row";
        const int topBefore = button->geometry().top();
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() - 40);
        QCoreApplication::processEvents();
        EXPECT_EQ(button->geometry().top(), topBefore + 40) << "the button does not scroll with the lines";

        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_EQ(list->model()->rowCount(), 51);
        EXPECT_EQ(lineList->loadMoreButton(), nullptr);
        EXPECT_EQ(list->model()->index(50, 0).data(TranscriptLineListModel::TextRole).toString(),
                  QStringLiteral("line 50 about the topic"));
    }
}

// A scroll to a line is animated: the list passes through the positions in between.
TEST_F(TranscriptPaneTest, ScrollsToALineAreAnimated)
{
    QList<double> times;
    for (int i = 0; i < 200; ++i)
        times << i * 2.0;
    TranscriptionViewModel& vm = loaded(times);
    TranscriptPaneView pane(&vm, {});
    ASSERT_NO_FATAL_FAILURE(showLines(pane));
    QListView* list = pane.lineList()->listView();
    QScrollBar* bar = list->verticalScrollBar();
    QList<int> positions;
    QObject::connect(bar, &QScrollBar::valueChanged, [&](int value) { positions << value; });
    ASSERT_TRUE(pane.lineList()->scrollToLine(120));
    ASSERT_TRUE(waitUntil([&] {
        const QRect row = list->visualRect(list->model()->index(120, 0));
        return row.isValid() && std::abs(row.center().y() - list->viewport()->rect().center().y()) <= row.height();
    }, 3000));
    EXPECT_GT(QSet<int>(positions.begin(), positions.end()).size(), 3) << "the list jumped";
}

// Deleting the whole query from the keyboard keeps the last search's counter and arrows, which
// still step, scroll and seek; only the clear button empties the matches.
TEST_F(TranscriptPaneTest, KeyboardDeletionKeepsTheMatchesAndOnlyTheClearButtonEmptiesThem)
{
    TranscriptionViewModel& vm = loaded({3.2, 42.5, 150.0});
    const struct {
        const char* name;
        std::function<void(QLineEdit*)> erase;
    } ways[] = {
        {"backspace", [](QLineEdit* field) { for (int i = 0; i < 3; ++i) QTest::keyClick(field, Qt::Key_Backspace); }},
        {"select all, then delete",
         [](QLineEdit* field) {
             QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClick(field, Qt::Key_Delete);
         }},
    };
    auto toolButton = [](TranscriptPaneView& pane, const QString& tip) -> QToolButton* {
        for (QToolButton* button : pane.findChildren<QToolButton*>()) {
            if (button->toolTip() == tip)
                return button;
        }
        return nullptr;
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        seeks.clear();
        TranscriptPaneView pane(&vm, [this](double s) { seeks << s; });
        ASSERT_NO_FATAL_FAILURE(showLines(pane));
        pane.setShowSearchBar(true);
        QLineEdit* field = pane.searchField();
        QToolButton* next = toolButton(pane, QStringLiteral("Next match"));
        QToolButton* clear = nullptr;
        for (QToolButton* button : field->findChildren<QToolButton*>()) {
            if (button->defaultAction() == pane.searchClearButton())
                clear = button;
        }
        ASSERT_TRUE(next && clear);
        EXPECT_FALSE(clear->isVisible()); // nothing to clear yet
        QTest::keyClicks(field, QStringLiteral("top"));
        EXPECT_TRUE(clear->isVisible());
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_EQ(pane.matchedLineIndices(), (QList<int>{0, 1, 2}));

        way.erase(field);
        EXPECT_TRUE(pane.searchText().isEmpty());
        EXPECT_EQ(pane.matchedLineIndices(), (QList<int>{0, 1, 2}));
        EXPECT_TRUE(pane.matchCounter()->isVisible());
        EXPECT_EQ(pane.matchCounter()->text(), QStringLiteral("1 of 3"));
        EXPECT_FALSE(clear->isVisible());
        TranscriptLineListModel* model = pane.lineList()->model();
        EXPECT_FALSE(model->data(model->index(0), TranscriptLineListModel::IsSearchMatchRole).toBool());
        ASSERT_TRUE(next->isVisible());
        QTest::mouseClick(next, Qt::LeftButton);
        EXPECT_EQ(pane.matchCounter()->text(), QStringLiteral("2 of 3"));
        EXPECT_EQ(seeks, (QList<double>{3.2, 42.5}));

        QTest::keyClicks(field, QStringLiteral("x"));
        ASSERT_TRUE(clear->isVisible());
        QTest::mouseClick(clear, Qt::LeftButton);
        EXPECT_TRUE(field->text().isEmpty());
        EXPECT_TRUE(pane.matchedLineIndices().isEmpty());
        EXPECT_FALSE(pane.matchCounter()->isVisible());
        EXPECT_FALSE(next->isVisible());
    }
}

// Each state of the view model shows its own card, the one the decision table names, and the
// page on screen is that card's.
TEST_F(TranscriptPaneTest, CardsFollowTheDecisionTable)
{
    using Card = TranscriptPaneView::Card;
    struct Case {
        const char* name;
        bool stored;
        int lineCount;
        std::function<void(TranscriptionViewModel&, TranscriptPaneView&)> act;
        Card card;
        QString shows; // a text of the page on screen (empty: the line list)
        QString status;
    };
    const std::vector<Case> cases = {
        {"nothing stored", false, 0, {}, Card::emptyCard, QStringLiteral("No Transcript Available"), QStringLiteral("No")},
        {"a job running without a transcript", false, 0,
         [](TranscriptionViewModel& vm, TranscriptPaneView&) { vm.startTranscription(); }, Card::loading,
         QStringLiteral("Loading transcript..."), QStringLiteral("No")},
        {"lines loaded", true, 3, {}, Card::lines, {}, QStringLiteral("Yes")},
        {"a stored transcript without lines", true, 0, {}, Card::emptyView, QStringLiteral("No Transcript Available"),
         QStringLiteral("Yes")},
        {"a job running over a transcript", true, 3,
         [](TranscriptionViewModel& vm, TranscriptPaneView&) { vm.handleStatusUpdate(TranscriptionViewModel::Status::transcribing(QStringLiteral("again"))); },
         Card::progress, QStringLiteral("Transcription in Progress..."), QStringLiteral("Yes")},
        {"a refresh under way", true, 3, [](TranscriptionViewModel&, TranscriptPaneView& pane) { pane.refreshTranscript(); },
         Card::preparing, QStringLiteral("Preparing transcript..."), QStringLiteral("Yes")},
    };
    for (const Case& c : cases) {
        exists = c.stored;
        lines = timedLines(QList<double>{0.0, 4.0, 9.0}.mid(0, c.lineCount));
        TranscriptionViewModel& vm = make();
        TranscriptPaneView pane(&vm, {});
        settle();
        if (c.act)
            c.act(vm, pane);
        settle();
        EXPECT_EQ(pane.card(), c.card) << c.name;
        auto* stack = pane.findChild<QStackedWidget*>();
        ASSERT_NE(stack, nullptr);
        if (c.shows.isEmpty()) {
            EXPECT_EQ(stack->currentWidget(), pane.lineList()) << c.name;
        } else {
            QStringList texts;
            for (QLabel* label : stack->currentWidget()->findChildren<QLabel*>())
                texts << label->text();
            EXPECT_TRUE(texts.contains(c.shows)) << c.name << ": " << texts.join(QStringLiteral(" / ")).toStdString();
        }
        EXPECT_EQ(pane.statusLabel()->text(), QStringLiteral("Project: P | Transcript: ") + c.status) << c.name;
    }
}

// While a job runs the header says what it is doing and for how long; the time turns red after
// two minutes, and without a recorded start only the first line shows.
TEST_F(TranscriptPaneTest, ProcessingLinesFollowARunningTranscription)
{
    TranscriptionViewModel& vm = make();
    TranscriptPaneView pane(&vm, {});
    pane.resize(900, 600);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    EXPECT_FALSE(pane.processingLine()->isVisible());

    vm.startTranscription(); // the queue records the job's start
    settle();
    vm.handleStatusUpdate(TranscriptionViewModel::Status::transcribing(QStringLiteral("Processing audio... 85%")));
    ASSERT_TRUE(pane.processingLine()->isVisible());
    EXPECT_EQ(pane.processingLine()->text(), QStringLiteral("Processing: transcribing(description: \"Processing audio... 85%\")"));
    ASSERT_TRUE(pane.runningLine()->isVisible());
    EXPECT_EQ(pane.runningLine()->text(), QStringLiteral("Running for: 00:00"));
    EXPECT_FALSE(pane.runningLine()->property("runningLong").toBool());

    clock->advance(125.0);
    vm.handleStatusUpdate(TranscriptionViewModel::Status::extractingAudio(0.5));
    EXPECT_EQ(pane.processingLine()->text(), QStringLiteral("Processing: extractingAudio(progress: 0.5)"));
    EXPECT_EQ(pane.runningLine()->text(), QStringLiteral("Running for: 02:05"));
    EXPECT_TRUE(pane.runningLine()->property("runningLong").toBool());
    EXPECT_TRUE(pane.runningLine()->styleSheet().contains(QStringLiteral("rgb(255,69,58)")));

    settings.remove(QStringLiteral("transcription_start_P_0"));
    vm.handleStatusUpdate(TranscriptionViewModel::Status::uploadingAudio());
    EXPECT_EQ(pane.processingLine()->text(), QStringLiteral("Processing: uploadingAudio"));
    EXPECT_FALSE(pane.runningLine()->isVisible());

    vm.cancelTranscription();
    settle();
    EXPECT_FALSE(pane.processingLine()->isVisible());
}

// A failed job of the pane's track is brought up each time the pane appears: also when it failed
// after the pane first appeared, and while the track has a transcript from an earlier run.
TEST_F(TranscriptPaneTest, AFailedJobIsBroughtUpAtEveryAppearance)
{
    TranscriptionViewModel& vm = loaded({1.0, 2.0});
    ASSERT_TRUE(vm.hasTranscript());
    auto failuresShown = [this] {
        QStringList shown;
        for (const AlertSpec& alert : alerts.shown)
            shown << alert.messageText + QStringLiteral(": ") + alert.informativeText;
        return shown;
    };
    TranscriptPaneView pane(&vm, {});
    pane.resize(700, 500);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    settle();
    QCoreApplication::processEvents();
    EXPECT_TRUE(failuresShown().isEmpty());

    // The track's job fails while the pane is away (another tab, another window on top).
    pane.hide();
    const QueuedJobPtr job = queue->addTranscriptionJob(QStringLiteral("P"), 0, QStringLiteral("P"), TranscriptionOption::cloud);
    queue->failJob(job, QStringLiteral("Upload failed"));
    settle();
    ASSERT_TRUE(job->status().isFailed());
    const QString failure = QStringLiteral("Transcription Error: Upload failed");
    for (int appearance = 1; appearance <= 2; ++appearance) {
        pane.show();
        settle();
        QCoreApplication::processEvents();
        EXPECT_EQ(failuresShown(), QStringList(appearance, failure)) << "appearance " << appearance;
        pane.hide();
    }
}

// An error the view model raises (a start that cannot go on) is shown by the pane, once, and
// its flag goes back when the alert is closed.
TEST_F(TranscriptPaneTest, TheViewModelsErrorsReachTheUserOnce)
{
    struct Case {
        const char* name;
        QString project;
        std::function<void(TranscriptionViewModel&)> fail;
        QString message;
    };
    const std::vector<Case> cases = {
        {"a cancelled model download", QStringLiteral("P"), [](TranscriptionViewModel& vm) { vm.handleModelDownloadCancelled(); },
         QStringLiteral("Transcription cancelled because required model was not downloaded.")},
        {"a model that does not start", QStringLiteral("P"),
         [this](TranscriptionViewModel& vm) {
             downloadedModels << QStringLiteral("whisper-small");
             modelStarts = false;
             vm.startWithModelCheck(TranscriptionOption::accurateLocal);
         },
         QStringLiteral("Failed to initialize transcription model")},
        {"no project", QString(), [](TranscriptionViewModel& vm) { vm.queueTranscriptionJob(TranscriptionOption::fastLocal); },
         QStringLiteral("Invalid project or audio track")},
    };
    for (const Case& c : cases) {
        TranscriptionViewModel& vm = make(c.project);
        QStringList shown;
        TranscriptPaneView pane(&vm, {});
        pane.setErrorPresenter([&shown](const QString& title, const QString& message) { shown << title + QStringLiteral(": ") + message; });
        c.fail(vm);
        settle();
        QCoreApplication::processEvents();
        EXPECT_EQ(shown, QStringList{QStringLiteral("Transcription Error: ") + c.message}) << c.name;
        EXPECT_FALSE(vm.showError()) << c.name;
        vm.handleStatusUpdate(TranscriptionViewModel::Status::idle()); // an unrelated change
        settle();
        QCoreApplication::processEvents();
        EXPECT_EQ(shown.size(), 1) << c.name;
    }
}

// The pane made narrower: every row takes the list's new width and wraps its text, growing in
// height; nothing is cut and no sideways scrolling appears.
TEST_F(TranscriptPaneTest, RowsWrapToThePaneWidthWhenItNarrows)
{
    exists = true;
    DisplayLines long_;
    for (int i = 0; i < 40; ++i)
        long_.append({QStringLiteral("This line says quite a lot about the topic, more than fits beside its time stamp in a narrow pane %1").arg(i),
                      i * 5.0});
    lines = long_;
    TranscriptionViewModel& vm = make();
    vm.loadTranscript();
    settle();
    TranscriptPaneView pane(&vm, {});
    pane.resize(1100, 600);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    waitUntil([&] { return pane.card() == TranscriptPaneView::Card::lines && !pane.isFormattingTranscript(); }, 3000);
    QListView* list = pane.lineList()->listView();
    QCoreApplication::processEvents();
    const int wideHeight = list->visualRect(list->model()->index(2, 0)).height();
    const int wideViewport = list->viewport()->width();
    const int listHeight = list->height();

    pane.resize(std::max(700, pane.minimumSizeHint().width()), 600); // narrower only: the list keeps its height
    QTest::qWait(250);
    QCoreApplication::processEvents();
    ASSERT_EQ(list->height(), listHeight);
    const int viewport = list->viewport()->width();
    ASSERT_LT(viewport, wideViewport - 300);
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        EXPECT_LE(rect.right(), viewport) << "row " << row << " is wider than the list";
    }
    EXPECT_GT(list->visualRect(list->model()->index(2, 0)).height(), wideHeight) << "the text did not wrap";
}

TEST_F(TranscriptPaneTest, ForceRefreshRestartsPagingAndShowsTheSpinner)
{
    QList<double> times;
    for (int i = 0; i < 200; ++i)
        times << i;
    TranscriptionViewModel& vm = loaded(times);
    TranscriptPaneView pane(&vm, {});
    pane.lineList()->model()->ensureVisible(180);
    pane.forceRefreshTranscript();
    EXPECT_EQ(pane.forceRefreshCounter(), 1);
    EXPECT_TRUE(pane.isFormattingTranscript());
    EXPECT_EQ(pane.lineList()->model()->rowCount(), 50);
}

// At the size the default window gives the pane, every state card shows its labels whole: a
// wrapped label gets the height its width needs, and nothing on a card overlaps anything else.
TEST_F(TranscriptPaneTest, StateCardsFitTheirTextAtTheDefaultAndASmallSize)
{
    TranscriptionViewModel& vm = make();
    for (const QSize size : {QSize(1176, 310), QSize(900, 240)}) {
        TranscriptPaneView pane(&vm, {});
        pane.resize(size);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        auto* stack = pane.findChild<QStackedWidget*>();
        ASSERT_NE(stack, nullptr);
        for (int page = 0; page < stack->count(); ++page) {
            if (qobject_cast<TranscriptLineListView*>(stack->widget(page)))
                continue;
            stack->setCurrentIndex(page);
            QWidget* card = stack->currentWidget();
            QCoreApplication::processEvents();
            QList<QWidget*> shown;
            for (QWidget* w : card->findChildren<QWidget*>())
                if (w->isVisible() && (qobject_cast<QLabel*>(w) || qobject_cast<QProgressBar*>(w)))
                    shown << w;
            ASSERT_FALSE(shown.isEmpty()) << page;
            for (QWidget* w : shown) {
                auto* label = qobject_cast<QLabel*>(w);
                if (!label)
                    continue;
                const std::string what = label->text().toStdString() + " at " + std::to_string(size.width());
                const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
                EXPECT_GE(label->height(), needed) << what;
                if (!label->wordWrap()) {
                    EXPECT_GE(label->width(), label->sizeHint().width()) << what;
                }
                // A short line stays on one line when the card has the room for it.
                if (label->wordWrap() && label->text().size() < 60) {
                    EXPECT_LE(label->height(), label->fontMetrics().lineSpacing() + 8) << what << " wraps";
                }
            }
            for (int i = 0; i < shown.size(); ++i)
                for (int j = i + 1; j < shown.size(); ++j) {
                    const QRect a(shown[i]->mapTo(card, QPoint()), shown[i]->size());
                    const QRect b(shown[j]->mapTo(card, QPoint()), shown[j]->size());
                    EXPECT_FALSE(a.intersects(b)) << page << ": " << shown[i]->metaObject()->className() << " and "
                                                  << shown[j]->metaObject()->className() << " overlap";
                }
        }
    }
}

// The method list opened from the chevron takes its full height in the header: every row, the
// cloud one included, shows whole with its description wrapped to the pane's width and never cut,
// and the transcript card below gives way. Only a pane shorter than the list itself scrolls it,
// with the one scroll bar of the list.
TEST_F(TranscriptPaneTest, TheMethodListShowsWholeAndTheCardGivesWay)
{
    // The pane in the window at its default size with every method able to run (no warning
    // line), a narrow pane, a pane with the local methods' download buttons and the cloud
    // method's warning, and panes shorter than the list.
    const struct {
        QSize size;
        bool canRun;
        bool fits;
    } cases[] = {{QSize(1200, 320), true, true}, {QSize(480, 640), true, true}, {QSize(1200, 440), false, true},
                 {QSize(1200, 320), false, false}, {QSize(900, 240), true, false}};
    for (const auto& c : cases) {
        const std::string at = std::to_string(c.size.width()) + "x" + std::to_string(c.size.height());
        cloudKey = c.canRun;
        downloadedModels = c.canRun ? QStringList{QStringLiteral("whisper-tiny")} : QStringList{};
        TranscriptionViewModel& vm = make();
        TranscriptPaneView pane(&vm, {}, [](TranscriptionViewModel* model, QWidget* parent) -> QWidget* {
            return new TranscriptionMethodPanel(model, parent);
        });
        pane.resize(c.size);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        pane.setShowTranscriptionOptions(true);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        auto* panel = pane.findChild<TranscriptionMethodPanel*>();
        ASSERT_NE(panel, nullptr);
        auto* scroll = panel->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        const QRect shown(scroll->viewport()->mapTo(&pane, QPoint()), scroll->viewport()->size());
        const auto rows = pane.findChildren<QFrame*>(QStringLiteral("methodRow"));
        ASSERT_EQ(rows.size(), 3) << at;
        for (QFrame* row : rows) {
            const std::string option = row->property("option").toString().toStdString();
            // As high as its content at its width: neither cut nor stretched with gaps.
            EXPECT_NEAR(row->height(), row->heightForWidth(row->width()), 1) << option << " at " << at;
            QLabel* description = nullptr;
            for (QLabel* label : row->findChildren<QLabel*>())
                if (label->text() == TranscriptionOption::fromRawValue(row->property("option").toString())->detailText())
                    description = label;
            ASSERT_NE(description, nullptr);
            EXPECT_GE(description->height(), description->heightForWidth(description->width())) << option << " cut at " << at;
            if (c.fits) {
                EXPECT_TRUE(shown.contains(QRect(row->mapTo(&pane, QPoint()), row->size()))) << option << " not whole at " << at;
            }
        }
        EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), !c.fits) << at;
        // The pane asks no more height than a short window gives it: in the window's layout a
        // larger minimum would push the player out of view.
        EXPECT_LE(pane.minimumSizeHint().height(), c.size.height()) << at;
        EXPECT_EQ(pane.height(), c.size.height()) << at;
        // The card takes what the header leaves.
        auto* header = pane.findChild<QWidget*>(QStringLiteral("paneHeader"));
        auto* card = pane.findChild<QStackedWidget*>();
        EXPECT_EQ(header->height() + card->height(), pane.height()) << at;
        if (c.fits) {
            EXPECT_GE(header->height(), header->heightForWidth(header->width())) << at;
        }
    }
}

// How well a widget's text stands out in a picture of the pane: the contrast ratio (1 to 21)
// between its most common colour (its background) and the pixel furthest from it (its text).
double textContrast(const QImage& image, const QRect& area)
{
    auto luminance = [](QRgb rgb) {
        auto channel = [](int value) {
            const double c = value / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
    };
    QHash<QRgb, int> counts;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    const double b = luminance(background);
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double f = luminance(it.key());
        best = std::max(best, (std::max(b, f) + 0.05) / (std::min(b, f) + 0.05));
    }
    return best;
}

// Every text the pane shows (toolbar, method list, the lines of a running job, its buttons) reads
// against what is behind it, in the states where each shows.
TEST_F(TranscriptPaneTest, EveryTextReadsAgainstItsBackground)
{
    cloudKey = true;
    downloadedModels = {QStringLiteral("whisper-tiny")};
    TranscriptionViewModel& vm = make();
    TranscriptPaneView pane(&vm, {}, [](TranscriptionViewModel* model, QWidget* parent) -> QWidget* {
        return new TranscriptionMethodPanel(model, parent);
    });
    pane.resize(1000, 700);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    pane.setShowTranscriptionOptions(true);
    auto check = [&pane](const char* state) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        const QImage picture = pane.grab().toImage();
        int checked = 0;
        for (QWidget* widget : pane.findChildren<QWidget*>()) {
            if (!widget->isVisible())
                continue;
            QString text;
            if (auto* label = qobject_cast<QLabel*>(widget))
                text = label->text();
            else if (auto* button = qobject_cast<QAbstractButton*>(widget))
                text = button->text();
            if (text.trimmed().isEmpty())
                continue;
            const QRect area(widget->mapTo(&pane, QPoint()), widget->size());
            const double contrast = textContrast(picture, area);
            EXPECT_GE(contrast, 3.0) << state << ": \"" << text.toStdString() << "\" reads at " << contrast;
            ++checked;
        }
        EXPECT_GT(checked, 5) << state;
    };
    check("the method list");
    vm.startTranscription();
    settle();
    ASSERT_TRUE(vm.transcriptionInProgress());
    check("a running transcription");
}

// --- Panel

class TranscriptPanelTest : public WorkspaceFixture {};

TEST_F(TranscriptPanelTest, OneModelPerProjectMovedBetweenTracks)
{
    auto player = makePlayer();
    const auto p = project(QStringLiteral("P"));
    player->loadProject(p);
    settle();
    TranscriptPanelView panel(player.get(), 0, hooks());
    settle();
    ASSERT_NE(panel.transcriptionViewModel(), nullptr);
    TranscriptionViewModel* first = panel.transcriptionViewModel();
    const int madeBefore = transcriptionModelsMade;
    panel.setSelectedTab(TranscriptTab::keyMoments);
    ASSERT_NE(lastKeyMoments, nullptr);
    FakeKeyMomentsTab* keyMoments = lastKeyMoments;
    player->setSelectedAudioTrack(1);
    settle();
    EXPECT_EQ(panel.transcriptionViewModel(), first);
    EXPECT_EQ(first->audioTrack(), 1);
    EXPECT_EQ(panel.keyMomentsTab(), keyMoments);
    EXPECT_EQ(keyMoments->track, 1);
    EXPECT_EQ(keyMomentTabsMade, 1);
    EXPECT_EQ(transcriptionModelsMade, madeBefore);
    EXPECT_EQ(bookmarks.value(QStringLiteral("track_bookmark_P")), 1);
    panel.setSelectedTab(TranscriptTab::transcription);
    panel.initializeViewModels(); // the refresh button
    EXPECT_EQ(panel.transcriptionViewModel(), first);
    EXPECT_EQ(keyMomentTabsMade, 1);
}

// The same view model moved to another track gets a new pane: the search of track 0, its "1 of
// 2" counter, its marked rows and its text size do not carry over, and the arrows step through
// track 1's lines only.
TEST_F(TranscriptPanelTest, ATrackChangeStartsAFreshPane)
{
    exists = true;
    lines = DisplayLines{{QStringLiteral("alpha here"), 0.0}, {QStringLiteral("beta"), 5.0}, {QStringLiteral("alpha again"), 9.0}};
    auto player = makePlayer();
    player->loadProject(project(QStringLiteral("P")));
    settle();
    TranscriptPanelView panel(player.get(), 0, hooks());
    panel.resize(900, 600);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    settle();
    QPointer<TranscriptPaneView> first(panel.transcriptPane());
    ASSERT_TRUE(first);
    EXPECT_EQ(panel.transcriptPaneIdentity(), QStringLiteral("transcription-view-P-0"));
    first->setShowSearchBar(true);
    first->setSearchText(QStringLiteral("alpha"));
    first->performSearch();
    first->setTextScale(1.3);
    ASSERT_EQ(first->matchCounter()->text(), QStringLiteral("1 of 2"));

    lines = DisplayLines{{QStringLiteral("gamma"), 1.0}};
    player->setSelectedAudioTrack(1);
    settle();
    TranscriptPaneView* pane = panel.transcriptPane();
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(first.isNull()) << "track 0's pane is still the one shown";
    EXPECT_EQ(panel.transcriptionViewModel()->audioTrack(), 1);
    EXPECT_EQ(panel.transcriptPaneIdentity(), QStringLiteral("transcription-view-P-1"));
    EXPECT_TRUE(pane->searchText().isEmpty());
    EXPECT_TRUE(pane->matchedLineIndices().isEmpty());
    EXPECT_FALSE(pane->showSearchBar());
    EXPECT_FALSE(pane->matchCounter()->isVisible());
    EXPECT_DOUBLE_EQ(pane->textScale(), 1.0);
    EXPECT_EQ(pane->lineList()->model()->data(pane->lineList()->model()->index(0), TranscriptLineListModel::IsSearchMatchRole).toBool(), false);
}

// Coming back to the transcript tab builds its pane anew: the search and text size of the last
// visit do not carry over, while the view model stays the same.
TEST_F(TranscriptPanelTest, ReturningToTheTranscriptTabBuildsAFreshPane)
{
    exists = true;
    lines = DisplayLines{{QStringLiteral("alpha here"), 0.0}, {QStringLiteral("beta"), 5.0}};
    auto player = makePlayer();
    player->loadProject(project(QStringLiteral("P")));
    settle();
    TranscriptPanelView panel(player.get(), 0, hooks());
    panel.resize(900, 600);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    settle();
    TranscriptionViewModel* model = panel.transcriptionViewModel();
    for (TranscriptTab away : {TranscriptTab(TranscriptTab::keyMoments), TranscriptTab(TranscriptTab::askArdeno)}) {
        SCOPED_TRACE(away.rawValue().toStdString());
        QPointer<TranscriptPaneView> before(panel.transcriptPane());
        ASSERT_TRUE(before);
        before->setShowSearchBar(true);
        before->setSearchText(QStringLiteral("alpha"));
        before->performSearch();
        before->setTextScale(1.3);
        panel.setSelectedTab(away);
        panel.setSelectedTab(TranscriptTab::transcription);
        settle();
        TranscriptPaneView* pane = panel.transcriptPane();
        ASSERT_NE(pane, nullptr);
        EXPECT_TRUE(before.isNull()) << "the last visit's pane is shown again";
        EXPECT_EQ(panel.transcriptionViewModel(), model);
        EXPECT_TRUE(pane->searchText().isEmpty());
        EXPECT_TRUE(pane->matchedLineIndices().isEmpty());
        EXPECT_FALSE(pane->showSearchBar());
        EXPECT_DOUBLE_EQ(pane->textScale(), 1.0);
        EXPECT_TRUE(pane->isVisible());
    }
}

// Coming back to the key-moments tab builds its pane anew around the same tab and view model;
// the first visit builds it once.
TEST_F(TranscriptPanelTest, ReturningToTheKeyMomentsTabBuildsAFreshPane)
{
    auto player = makePlayer();
    player->loadProject(project(QStringLiteral("P")));
    settle();
    TranscriptPanelView panel(player.get(), 0, hooks());
    panel.resize(900, 600);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    panel.setSelectedTab(TranscriptTab::keyMoments);
    ASSERT_NE(lastKeyMoments, nullptr);
    FakeKeyMomentsTab* tab = lastKeyMoments;
    EXPECT_EQ(tab->rebuilds, 0);
    for (int visit = 1; visit <= 2; ++visit) {
        QPointer<QWidget> before(tab->widget());
        panel.setSelectedTab(TranscriptTab::askArdeno);
        panel.setSelectedTab(TranscriptTab::keyMoments);
        settle();
        EXPECT_EQ(panel.keyMomentsTab(), tab);
        EXPECT_EQ(tab->rebuilds, visit);
        EXPECT_TRUE(before.isNull());
        ASSERT_NE(tab->widget(), nullptr);
        EXPECT_TRUE(tab->widget()->isVisible()) << "the new pane is not shown";
    }
    EXPECT_EQ(keyMomentTabsMade, 1);
}

// Coming back to the assistant's tab builds its panel anew around the same chat: the messages, a
// reply that arrives while the user is away and the typed draft are all in the new panel.
TEST_F(TranscriptPanelTest, ReturningToTheAssistantTabBuildsAFreshPanelOnTheSameChat)
{
    QTemporaryDir chatRoot;
    QDir(chatRoot.path()).mkpath(QStringLiteral("P"));
    SettingsStore chatSettings;
    NotificationCenter chatNotifications;
    FakeChatPlayer chatPlayer;
    chatPlayer.setProjectName(QStringLiteral("P"));
    auto backend = std::make_shared<FakeAIService>();
    ChatViewModel::Dependencies d;
    d.settings = &chatSettings;
    d.notifications = &chatNotifications;
    d.clock = std::make_shared<FakeClock>();
    d.makeBackend = [backend](AIServiceType) -> std::shared_ptr<AIServiceProtocol> { return backend; };
    d.projectFolder = [&chatRoot](const QString& name) { return chatRoot.filePath(name); };
    ChatViewModel chat(&chatPlayer, d);
    ChatHistoryStore::shared().drain();
    QCoreApplication::sendPostedEvents();

    auto player = makePlayer();
    player->loadProject(project(QStringLiteral("P")));
    settle();
    WorkspaceHooks withChat = hooks();
    int panelsMade = 0;
    withChat.makeAssistantView = [&](VideoPlayerViewModel*, QWidget* parent) -> QWidget* {
        ++panelsMade;
        return new ArdenoView(&chat, nullptr, parent);
    };
    {
        TranscriptPanelView panel(player.get(), 0, withChat);
        panel.resize(900, 600);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        panel.setSelectedTab(TranscriptTab::askArdeno);
        auto* first = qobject_cast<ArdenoView*>(panel.assistantView());
        ASSERT_NE(first, nullptr);
        backend->setReply(AIServiceReply::success(QStringLiteral("An answer.")));
        chat.sendMessage(QStringLiteral("First?"));
        ASSERT_TRUE(waitUntil([&] { return !chat.isProcessing(); }));
        // A second question is still on its way while the user looks elsewhere; a draft waits.
        backend->holdReplies(true);
        chat.sendMessage(QStringLiteral("Second?"));
        ASSERT_TRUE(chat.isProcessing());
        QTest::keyClicks(first->inputField(), "a draft");

        QPointer<ArdenoView> before(first);
        panel.setSelectedTab(TranscriptTab::keyMoments);
        panel.setSelectedTab(TranscriptTab::askArdeno);
        settle();
        auto* again = qobject_cast<ArdenoView*>(panel.assistantView());
        ASSERT_NE(again, nullptr);
        EXPECT_TRUE(before.isNull()) << "the last visit's panel is shown again";
        EXPECT_EQ(again->chatViewModel(), &chat);
        EXPECT_TRUE(again->isVisible());
        // The greeting, the answered question, its answer and the pending question; then the
        // typing indicator.
        const int shown = static_cast<int>(chat.messages().size());
        ASSERT_EQ(shown, 4);
        EXPECT_EQ(again->listModel()->rowCount(), shown + 1);
        EXPECT_EQ(again->listModel()->typingRow(), shown);
        EXPECT_EQ(again->listModel()->index(shown - 1).data(Qt::DisplayRole).toString(), QStringLiteral("Second?"));
        EXPECT_EQ(again->inputField()->toPlainText(), QStringLiteral("a draft"));

        // The reply arrives in the new panel.
        backend->release();
        ASSERT_TRUE(waitUntil([&] { return !chat.isProcessing(); }));
        EXPECT_EQ(again->listModel()->typingRow(), -1);
        ASSERT_EQ(again->listModel()->rowCount(), shown + 1);
        EXPECT_EQ(again->listModel()->index(shown).data(Qt::DisplayRole).toString(), QStringLiteral("An answer."));

        // A long reply that arrives while the user is away: the new panel shows it and opens at
        // the message that was last when the user left, not at the reply's end.
        QStringList longReply;
        for (int line = 1; line <= 80; ++line)
            longReply << QStringLiteral("Line %1 of a long answer.").arg(line);
        backend->setReply(AIServiceReply::success(longReply.join(QLatin1Char('\n'))));
        chat.sendMessage(QStringLiteral("Third?"));
        const int third = static_cast<int>(chat.messages().size()) - 1;
        settle();
        QPointer<ArdenoView> second(again);
        panel.setSelectedTab(TranscriptTab::transcription);
        backend->release();
        ASSERT_TRUE(waitUntil([&] { return !chat.isProcessing(); }));
        panel.setSelectedTab(TranscriptTab::askArdeno);
        settle();
        auto* thirdPanel = qobject_cast<ArdenoView*>(panel.assistantView());
        ASSERT_NE(thirdPanel, nullptr);
        EXPECT_TRUE(second.isNull());
        ASSERT_EQ(thirdPanel->listModel()->rowCount(), third + 2);
        QListView* list = thirdPanel->messageList();
        const QRect remembered = list->visualRect(thirdPanel->listModel()->index(third));
        EXPECT_TRUE(remembered.isValid() && remembered.intersects(list->viewport()->rect()))
            << "the panel does not open at the message that was last: " << remembered.y();
        EXPECT_EQ(panelsMade, 1);
    }
    ChatHistoryStore::shared().drain();
}

// The tab content keeps its 200 points of height in a panel too short for it.
TEST_F(TranscriptPanelTest, TheTabContentKeepsItsLeastHeight)
{
    auto player = makePlayer();
    QWidget workspace; // places the panel by its geometry, as the workspace does
    workspace.resize(800, 700);
    auto* panelPointer = new TranscriptPanelView(player.get(), 0, hooks(), &workspace);
    TranscriptPanelView& panel = *panelPointer;
    workspace.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&workspace));
    for (const auto& [panelHeight, contentHeight] : {std::pair{600, 560}, std::pair{240, 200}, std::pair{150, 200}}) {
        panel.setGeometry(0, 0, 700, panelHeight);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_EQ(panel.contentArea()->height(), contentHeight) << panelHeight;
        EXPECT_EQ(panel.contentArea()->height(), qRound(WorkspaceLayout::tabContentHeight(panelHeight))) << panelHeight;
    }
}

// Without a project there is no transcription view model: the tab says so.
TEST_F(TranscriptPanelTest, NoProjectLoadedIsSaid)
{
    auto player = makePlayer();
    TranscriptPanelView panel(player.get(), 0, hooks());
    panel.resize(800, 500);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_EQ(panel.transcriptionViewModel(), nullptr);
    EXPECT_EQ(panel.transcriptPane(), nullptr);
    ASSERT_NE(panel.emptyState(), nullptr);
    EXPECT_TRUE(panel.emptyState()->isVisible());
    QStringList texts;
    for (QLabel* label : panel.emptyState()->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("No project loaded")));

    player->loadProject(project(QStringLiteral("P")));
    settle();
    ASSERT_NE(panel.transcriptPane(), nullptr);
    EXPECT_FALSE(panel.emptyState()->isVisible());
}

TEST_F(TranscriptPanelTest, ForwardsThePlayersTimeAndSeeksThroughThePlayer)
{
    auto player = makePlayer();
    player->loadProject(project(QStringLiteral("P")));
    settle();
    backend->reportStatus(MediaBackend::Status::ReadyToPlay);
    settle();
    TranscriptPanelView panel(player.get(), 0, hooks());
    ASSERT_NE(panel.transcriptionViewModel(), nullptr);
    backend->tick(12.5);
    settle();
    EXPECT_DOUBLE_EQ(panel.transcriptionViewModel()->currentTime(), 12.5);
    panel.setSelectedTab(TranscriptTab::keyMoments);
    ASSERT_TRUE(keyMomentSeek);
    keyMomentSeek(33.0);
    ASSERT_FALSE(backend->seeks.isEmpty());
    EXPECT_DOUBLE_EQ(backend->seeks.last(), 33.0);
}

TEST_F(TranscriptPanelTest, TheAssistantSeesThePlayersProjectTrackAndSeeks)
{
    auto player = makePlayer();
    player->loadProject(project(QStringLiteral("P")));
    settle();
    player->setSelectedAudioTrack(1);
    PlayerChatBinding binding(player.get());
    EXPECT_EQ(binding.currentProjectName(), QStringLiteral("P"));
    EXPECT_EQ(binding.selectedAudioTrack(), 1);
    EXPECT_TRUE(binding.hasPlayer());
    binding.seekExactly(21.5);
    ASSERT_FALSE(backend->seeks.isEmpty());
    EXPECT_DOUBLE_EQ(backend->seeks.last(), 21.5);
}

// --- Workspace

class ProjectWorkspaceTest : public WorkspaceFixture {
protected:
    // Shows the workspace at a common size and tells it its video is ready to play.
    void showReady(ProjectWorkspaceView& view)
    {
        view.resize(900, 700);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        settle();
        backend->reportStatus(MediaBackend::Status::ReadyToPlay);
    }
};

TEST_F(ProjectWorkspaceTest, OpensByFolderNameInOrder)
{
    projects.insert(QStringLiteral("Interview"), project(QStringLiteral("Interview")));
    ProjectWorkspaceView view(QStringLiteral("Interview"), hooks());
    view.resize(1000, 800);
    view.show();
    settle();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("broadcastReset"), QStringLiteral("ResetAllTranscriptionStates"),
                                  QStringLiteral("switchToProject:Interview")}));
    EXPECT_EQ(view.videoModel()->currentProjectName(), QStringLiteral("Interview"));
    EXPECT_TRUE(alertsShown.isEmpty());
}

TEST_F(ProjectWorkspaceTest, AMissingVideoReturnsToTheProjectsWithoutAnAlert)
{
    projects.insert(QStringLiteral("Gone"), project(QStringLiteral("Gone"), false));
    LogCapture log;
    ProjectWorkspaceView view(QStringLiteral("Gone"), hooks());
    view.show();
    EXPECT_TRUE(calls.isEmpty()); // the return comes one turn later
    settle();
    EXPECT_EQ(calls, QStringList{QStringLiteral("backToProjects")});
    EXPECT_TRUE(alertsShown.isEmpty());
    EXPECT_FALSE(view.showingAlert());
    EXPECT_TRUE(view.videoModel()->currentProjectName().isEmpty());
    EXPECT_TRUE(log.hasLine(QStringLiteral("VideoPlayerView appeared with project: Gone")));
    EXPECT_TRUE(log.hasLine(QStringLiteral("DEBUG: ❌ [VideoPlayerView] Video file not found, returning to projects")));
}

// An appearance with no window on screen to measure: the divider starts at 300 and says so.
TEST_F(ProjectWorkspaceTest, WithoutAWindowTheDividerFallsBackTo300)
{
    projects.insert(QStringLiteral("P"), project(QStringLiteral("P")));
    LogCapture log;
    ProjectWorkspaceView view(QStringLiteral("P"), hooks());
    view.resize(900, 1000);
    QShowEvent appear;
    QCoreApplication::sendEvent(&view, &appear);
    settle();
    EXPECT_DOUBLE_EQ(view.dividerPosition(), 300.0);
    EXPECT_TRUE(log.hasLine(QStringLiteral("Fallback: Set divider position to 300")));
    EXPECT_TRUE(log.hasLine(QStringLiteral("VideoPlayerView appeared with project: P")));
}

TEST_F(ProjectWorkspaceTest, DividerStartsFromTheWindowAndStaysWithinLimits)
{
    projects.insert(QStringLiteral("P"), project(QStringLiteral("P")));
    ProjectWorkspaceView view(QStringLiteral("P"), hooks());
    view.resize(900, 1000);
    view.show();
    settle();
    EXPECT_DOUBLE_EQ(view.dividerPosition(), 400.0);
    view.setDividerPosition(950.0); // dragged far down: pulled back on the next turn
    settle();
    EXPECT_LE(view.dividerPosition(), 1000.0 - 170.0 + 20.0);
    EXPECT_GE(view.dividerPosition(), 100.0);
}

// Said in an informational alert: nothing went wrong, the video simply has no sound.
TEST_F(ProjectWorkspaceTest, TheTracksButtonWithoutAudioTracksSaysSo)
{
    projects.insert(QStringLiteral("P"), project(QStringLiteral("P")));
    ProjectWorkspaceView view(QStringLiteral("P"), hooks());
    view.show();
    settle();
    ASSERT_TRUE(view.videoModel()->audioTrackNames().isEmpty());
    view.handleAudioTrackButtonClick();
    EXPECT_EQ(informationShown, QStringList{QStringLiteral("No Audio Tracks: No audio tracks were detected in this video file.")});
    EXPECT_TRUE(alertsShown.isEmpty()) << "shown as a warning";
}

// Minimising the window and restoring it is no leaving of the project: the video plays on and
// the time display and the transcript's current line keep following it.
TEST_F(ProjectWorkspaceTest, MinimisingAndRestoringKeepsThePlayerFed)
{
    projects.insert(QStringLiteral("P"), project(QStringLiteral("P")));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new ProjectWorkspaceView(QStringLiteral("P"), hooks(), &window);
    layout->addWidget(view);
    window.resize(900, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();
    backend->reportStatus(MediaBackend::Status::ReadyToPlay);
    settle();
    ASSERT_TRUE(view->videoModel()->isVideoLoaded());
    view->togglePlayPause();
    ASSERT_TRUE(view->videoModel()->isPlaying());

    struct HideWatch : QObject {
        QList<bool> spontaneous;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Hide)
                spontaneous << event->spontaneous();
            return false;
        }
    } watch;
    view->installEventFilter(&watch);
    window.setWindowState(Qt::WindowMinimized);
    settle();
    ASSERT_FALSE(watch.spontaneous.isEmpty()) << "minimising sent the workspace no hide";
    EXPECT_TRUE(watch.spontaneous.first());
    playbackScheduler->advance(0.5); // past the clean-up delay of a leave
    settle();
    window.setWindowState(Qt::WindowNoState);
    window.show();
    settle();

    EXPECT_TRUE(view->videoModel()->isPlaying()) << "minimising paused the video";
    EXPECT_TRUE(view->videoModel()->hasTimeObserver());
    EXPECT_FALSE(view->videoModel()->hasPendingCleanup());
    backend->tick(7.0);
    EXPECT_DOUBLE_EQ(view->videoModel()->currentTime(), 7.0);
    EXPECT_TRUE(view->controls()->timeText().startsWith(QStringLiteral("00:07")));
    ASSERT_NE(view->panel()->transcriptionViewModel(), nullptr);
    EXPECT_DOUBLE_EQ(view->panel()->transcriptionViewModel()->currentTime(), 7.0);
}

// The app's navigation decides whether the workspace is on display: leaving for the projects list
// pauses and schedules the clean-up, another inactive page changes nothing, the player page
// brings it back and calls the clean-up off.
TEST_F(ProjectWorkspaceTest, NavigationAwayAndBackFollowsTheActivePage)
{
    projects.insert(QStringLiteral("P"), project(QStringLiteral("P")));
    ProjectWorkspaceView view(QStringLiteral("P"), hooks());
    showReady(view);
    settle();
    ASSERT_TRUE(view.videoModel()->isVideoLoaded());
    view.togglePlayPause();
    ASSERT_TRUE(view.isViewActive());
    LogCapture log;

    view.handleNavigationChange(AppNavigationState::projectsList());
    EXPECT_FALSE(view.isViewActive());
    EXPECT_TRUE(view.videoModel()->isPlaying()) << "the model is told on the next turn, not at once";
    settle();
    EXPECT_FALSE(view.videoModel()->isPlaying());
    EXPECT_TRUE(view.videoModel()->hasPendingCleanup());

    view.handleNavigationChange(AppNavigationState::transcriptionTest(std::nullopt));
    EXPECT_FALSE(view.isViewActive());
    view.handleNavigationChange(AppNavigationState::videoPlayer(project(QStringLiteral("P"))));
    EXPECT_TRUE(view.isViewActive());
    settle();
    EXPECT_FALSE(view.videoModel()->hasPendingCleanup());
    int changes = 0;
    for (const QString& line : log.lines())
        changes += line.startsWith(QStringLiteral("📱 [NAVIGATION] Navigation changed to ")) ? 1 : 0;
    EXPECT_EQ(changes, 2) << "a change that keeps the workspace inactive is not logged";
}

// The control bar's volume: the button opens the slider, the slider sets the bar's symbol and the
// player's volume; the full-screen button gives the window the whole screen and back.
TEST_F(ProjectWorkspaceTest, VolumeReachesThePlayerAndFullScreenTheWindow)
{
    projects.insert(QStringLiteral("P"), project(QStringLiteral("P")));
    ProjectWorkspaceView view(QStringLiteral("P"), hooks());
    ASSERT_NO_FATAL_FAILURE(showReady(view));
    settle();
    EXPECT_DOUBLE_EQ(view.volume(), 1.0);
    ASSERT_FALSE(backend->volumes.isEmpty());
    EXPECT_DOUBLE_EQ(backend->volumes.last(), 1.0);

    view.controls()->volumeButton()->click();
    EXPECT_TRUE(view.showVolumeSlider());
    view.controls()->volumeSlider()->slider()->setValue(30);
    EXPECT_DOUBLE_EQ(view.volume(), 0.3);
    EXPECT_DOUBLE_EQ(backend->volumes.last(), 0.3);
    EXPECT_EQ(view.controls()->volumeButton()->property("symbolName").toString(), QStringLiteral("speaker.wave.1.fill"));
    view.controls()->volumeSlider()->slider()->setValue(0);
    EXPECT_DOUBLE_EQ(backend->volumes.last(), 0.0);
    EXPECT_EQ(view.controls()->volumeButton()->property("symbolName").toString(), QStringLiteral("speaker.slash.fill"));
    view.controls()->volumeButton()->click();
    EXPECT_FALSE(view.showVolumeSlider());

    view.controls()->fullScreenButton()->click();
    EXPECT_TRUE(view.window()->windowState().testFlag(Qt::WindowFullScreen));
    view.controls()->fullScreenButton()->click();
    EXPECT_FALSE(view.window()->windowState().testFlag(Qt::WindowFullScreen));
}

// The tracks menu opens over the place of the volume slider: the slider goes while it shows.
TEST_F(ProjectWorkspaceTest, TheTracksMenuClosesTheVolumeSlider)
{
    probedAudioStreams = 2;
    projects.insert(QStringLiteral("P"), project(QStringLiteral("P")));
    ProjectWorkspaceView view(QStringLiteral("P"), hooks());
    ASSERT_NO_FATAL_FAILURE(showReady(view));
    ASSERT_TRUE(waitUntil([&] { return view.videoModel()->audioTrackNames().size() == 2; }));
    view.controls()->volumeButton()->click();
    ASSERT_TRUE(view.showVolumeSlider());

    bool sliderShownWithMenu = true;
    bool menuShown = false;
    QTimer::singleShot(0, [&] {
        QWidget* menu = QApplication::activePopupWidget();
        menuShown = menu != nullptr;
        sliderShownWithMenu = view.showVolumeSlider() || view.controls()->volumeSlider()->isVisible();
        if (menu)
            menu->close();
    });
    view.handleAudioTrackButtonClick();

    EXPECT_TRUE(menuShown);
    EXPECT_FALSE(sliderShownWithMenu) << "the volume slider stayed over the tracks menu";
    EXPECT_FALSE(view.showVolumeSlider());
}

// The tracks menu lists at most ten tracks under "Audio Tracks", the check mark on the selected
// one only; while it is open its rows follow the track names, down to "No audio tracks available".
TEST_F(ProjectWorkspaceTest, TheTracksMenuListsTenTracksAndFollowsTheNames)
{
    projects.insert(QStringLiteral("P"), project(QStringLiteral("P")));
    ProjectWorkspaceView view(QStringLiteral("P"), hooks());
    ASSERT_NO_FATAL_FAILURE(showReady(view));
    ASSERT_NE(backend, nullptr);
    VideoPlayerViewModel* model = view.videoModel();
    for (int i = 2; i < 12; ++i)
        backend->options.append({QStringLiteral("Audio %1").arg(i + 1), QString()});
    MediaProbe::Result probe;
    probe.ok = true;
    model->loadAudioTrackOptions(11, probe);
    ASSERT_EQ(model->audioTrackNames().size(), 12);
    ASSERT_EQ(model->selectedAudioTrack(), 11);

    struct Seen {
        QStringList texts; // the menu's own lines
        QStringList rows;  // the tracks that can be picked
        int checked = 0;
    };
    auto read = [](QWidget* menu) {
        Seen seen;
        for (QLabel* label : menu->findChildren<QLabel*>())
            seen.texts << label->text();
        for (QAction* action : menu->actions()) {
            if (action->isCheckable()) {
                seen.rows << action->text();
                seen.checked += action->isChecked() ? 1 : 0;
            }
        }
        return seen;
    };
    Seen twelve;
    Seen emptied;
    QTimer::singleShot(0, [&] {
        QWidget* menu = QApplication::activePopupWidget();
        if (!menu)
            return;
        twelve = read(menu);
        backend->options.clear();
        model->loadAudioTrackOptions(0, probe); // the names empty while the menu is open
        emptied = read(menu);
        menu->close();
    });
    view.handleAudioTrackButtonClick();

    EXPECT_EQ(twelve.texts, QStringList{QStringLiteral("Audio Tracks")});
    ASSERT_EQ(twelve.rows.size(), ProjectWorkspaceView::maxListedAudioTracks);
    EXPECT_EQ(twelve.rows.first(), QStringLiteral("Track 1"));
    EXPECT_EQ(twelve.rows.last(), QStringLiteral("Track 10"));
    EXPECT_EQ(twelve.checked, 0) << "the selected twelfth track has no row";
    EXPECT_EQ(emptied.texts, (QStringList{QStringLiteral("Audio Tracks"), QStringLiteral("No audio tracks available")}));
    EXPECT_TRUE(emptied.rows.isEmpty());

    // With no track names the button shows the alert, not the menu.
    bool menuShown = false;
    QTimer::singleShot(0, [&] {
        if (QWidget* menu = QApplication::activePopupWidget()) {
            menuShown = true;
            menu->close();
        }
    });
    view.handleAudioTrackButtonClick();
    EXPECT_FALSE(menuShown);
    EXPECT_EQ(informationShown, QStringList{QStringLiteral("No Audio Tracks: No audio tracks were detected in this video file.")});
}

// While no video shows, the placeholder offers "Select Video File": the chosen file plays here
// (the project keeps its own), a cancelled panel changes nothing, and a failed choice is reported
// in the card and the system alert together, both gone when either is closed.
TEST_F(ProjectWorkspaceTest, SelectingAVideoFileFromThePlaceholder)
{
    const ProjectManager::Project p = project(QStringLiteral("P"));
    projects.insert(QStringLiteral("P"), p);
    VideoSelection answer;
    int panels = 0;
    WorkspaceHooks h = hooks();
    h.chooseVideoFile = [&](QWidget*) {
        ++panels;
        return answer;
    };
    ProjectWorkspaceView view(QStringLiteral("P"), h);
    view.resize(900, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    settle();
    ASSERT_TRUE(view.selectVideoButton()->isVisible()) << "no video yet, but no button to choose one";

    view.selectVideoButton()->click(); // cancelled
    EXPECT_EQ(panels, 1);
    EXPECT_EQ(backend->sources, QStringList{p.videoPath});
    EXPECT_FALSE(view.showingAlert());

    answer.paths = {root.filePath(QStringLiteral("other.mov"))};
    view.selectVideoButton()->click();
    EXPECT_EQ(backend->sources.last(), root.filePath(QStringLiteral("other.mov")));
    EXPECT_EQ(view.videoModel()->currentProject()->videoPath, p.videoPath);

    answer = VideoSelection{{}, QStringLiteral("The file “locked.mov” couldn’t be opened because you don’t have permission to view it.")};
    view.selectVideoButton()->click();
    ASSERT_TRUE(view.showingAlert());
    EXPECT_TRUE(view.alertCard()->isVisible());
    EXPECT_EQ(view.alertTitle(), QStringLiteral("Video Selection Error"));
    EXPECT_EQ(view.alertMessage(), *answer.error);
    settle(); // the system alert comes with it; closing it removes the card
    EXPECT_EQ(alertsShown, QStringList{QStringLiteral("Video Selection Error: ") + *answer.error});
    EXPECT_FALSE(view.showingAlert());
    EXPECT_FALSE(view.alertCard()->isVisible());

    h.showAlert = {};
    ProjectWorkspaceView cardOnly(QStringLiteral("P"), h);
    cardOnly.show();
    settle();
    cardOnly.handleVideoSelection(answer);
    settle();
    ASSERT_TRUE(cardOnly.alertCard()->isVisible());
    QPushButton* ok = nullptr;
    for (QPushButton* button : cardOnly.alertCard()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("OK"))
            ok = button;
    ASSERT_NE(ok, nullptr);
    ok->click();
    EXPECT_FALSE(cardOnly.showingAlert());
    EXPECT_FALSE(cardOnly.alertCard()->isVisible());
}

TEST_F(ProjectWorkspaceTest, SkipWithAnUnknownDurationMovesTenSecondsOn)
{
    projects.insert(QStringLiteral("P"), project(QStringLiteral("P")));
    ProjectWorkspaceView view(QStringLiteral("P"), hooks());
    view.show();
    settle();
    ASSERT_NE(backend, nullptr);
    backend->position = 5.0;
    backend->itemDuration = std::numeric_limits<double>::quiet_NaN();
    view.skipForward();
    ASSERT_FALSE(backend->seeks.isEmpty());
    EXPECT_DOUBLE_EQ(backend->seeks.last(), 15.0);
}

// The keys go where the window sends them: right after the workspace is placed that is the
// workspace's own key handler, so Space plays; a focused text field keeps its spaces.
TEST_F(ProjectWorkspaceTest, SpaceTogglesPlaybackButATextFieldKeepsItsSpace)
{
    projects.insert(QStringLiteral("P"), project(QStringLiteral("P")));
    QWidget window;
    auto* elsewhere = new QPushButton(QStringLiteral("Home"), &window); // a toolbar button takes the first focus
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(elsewhere);
    int homePresses = 0;
    QObject::connect(elsewhere, &QPushButton::clicked, [&homePresses] { ++homePresses; });
    window.resize(900, 760);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    elsewhere->setFocus();
    auto* viewPointer = new ProjectWorkspaceView(QStringLiteral("P"), hooks(), &window);
    ProjectWorkspaceView& view = *viewPointer;
    layout->addWidget(&view, 1);
    view.show();
    settle();
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(view.videoModel()->isPlaying());
    EXPECT_EQ(homePresses, 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_FALSE(view.videoModel()->isPlaying());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(view.videoModel()->isPlaying());
    TranscriptPaneView* pane = view.panel()->transcriptPane();
    ASSERT_NE(pane, nullptr);
    pane->setShowSearchBar(true);
    pane->searchField()->setFocus();
    QTest::keyClicks(pane->searchField(), QStringLiteral("a b"));
    EXPECT_EQ(pane->searchField()->text(), QStringLiteral("a b"));
    EXPECT_TRUE(view.videoModel()->isPlaying());

    // A control that took the focus from a click leaves Space with the player; one reached with
    // Tab is pressed by it.
    auto* first = new QPushButton(QStringLiteral("First"), &view);
    auto* second = new QPushButton(QStringLiteral("Second"), &view);
    second->move(0, 40);
    first->show();
    second->show();
    QWidget::setTabOrder(first, second);
    int firstPresses = 0;
    int secondPresses = 0;
    QObject::connect(first, &QPushButton::clicked, [&firstPresses] { ++firstPresses; });
    QObject::connect(second, &QPushButton::clicked, [&secondPresses] { ++secondPresses; });
    QTest::mouseClick(first, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), first);
    QTest::keyClick(first, Qt::Key_Space);
    EXPECT_FALSE(view.videoModel()->isPlaying());
    EXPECT_EQ(firstPresses, 1); // the click alone
    QTest::keyClick(first, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), second);
    QTest::keyClick(second, Qt::Key_Space);
    EXPECT_EQ(secondPresses, 1);
    EXPECT_FALSE(view.videoModel()->isPlaying());
    QTest::mouseClick(second, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), second);
    QTest::keyClick(second, Qt::Key_Space);
    EXPECT_EQ(secondPresses, 2);
    EXPECT_TRUE(view.videoModel()->isPlaying());
}

} // namespace
