#include "WorkspaceFixture.h"

#include "playback/ResizableDividerView.h"
#include "workspace/PlayerChatBinding.h"
#include "workspace/ProjectWorkspaceView.h"
#include "workspace/TranscriptLineListModel.h"
#include "workspace/TranscriptLineListView.h"
#include "workspace/TranscriptPaneView.h"
#include "workspace/TranscriptPanelView.h"
#include "workspace/TranscriptionMethodPanel.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QStackedWidget>
#include <QSignalSpy>
#include <QTest>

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
    QList<double> seeks;
};

TEST_F(TranscriptPaneTest, ClickingARowSeeksToItsStoredTimeAndRowZeroToZero)
{
    TranscriptionViewModel& vm = loaded({3.2, 42.5, 150.0, 7384.0});
    TranscriptPaneView pane(&vm, [this](double s) { seeks << s; });
    pane.resize(700, 500);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    waitUntil([&] { return !pane.isFormattingTranscript(); }, 3000);
    ASSERT_EQ(pane.card(), TranscriptPaneView::Card::lines);
    QListView* list = pane.lineList()->listView();
    for (int row : {2, 0, 3, 1}) {
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        ASSERT_TRUE(rect.isValid()) << row;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }
    EXPECT_EQ(seeks, (QList<double>{150.0, 0.0, 7384.0, 42.5}));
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

TEST_F(TranscriptPaneTest, CardsFollowTheDecisionTable)
{
    TranscriptionViewModel& vm = make();
    TranscriptPaneView pane(&vm, {});
    EXPECT_EQ(pane.card(), TranscriptPaneView::Card::emptyCard);
    EXPECT_EQ(pane.statusLabel()->text(), QStringLiteral("Project: P | Transcript: No"));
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

// The method list opened from the chevron in a short pane: every row keeps the height it needs.
TEST_F(TranscriptPaneTest, MethodRowsKeepTheirHeightInAShortPane)
{
    TranscriptionViewModel& vm = make();
    for (const QSize size : {QSize(1176, 310), QSize(900, 240)}) {
        TranscriptPaneView pane(&vm, {}, [](TranscriptionViewModel* model, QWidget* parent) -> QWidget* {
            return new TranscriptionMethodPanel(model, parent);
        });
        pane.resize(size);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        pane.setShowTranscriptionOptions(true);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        const auto rows = pane.findChildren<QFrame*>(QStringLiteral("methodRow"));
        ASSERT_FALSE(rows.isEmpty());
        for (QFrame* row : rows) {
            const int needed = row->hasHeightForWidth() ? row->heightForWidth(row->width()) : row->sizeHint().height();
            EXPECT_GE(row->height(), needed) << row->property("option").toString().toStdString() << " at " << size.width();
            EXPECT_GE(row->height(), row->minimumSizeHint().height());
        }
        // The pane asks no more height than a short window gives it: in the window's layout a
        // larger minimum would push the transcript area and the player out of view.
        EXPECT_LE(pane.minimumSizeHint().height(), size.height()) << size.width();
        EXPECT_EQ(pane.height(), size.height());
        // The transcript area below still gets some room.
        EXPECT_GT(pane.findChild<QStackedWidget*>()->height(), 60) << size.width();
    }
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

class ProjectWorkspaceTest : public WorkspaceFixture {};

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

TEST_F(ProjectWorkspaceTest, AMissingVideoIsReportedAndReturnsToTheProjects)
{
    projects.insert(QStringLiteral("Gone"), project(QStringLiteral("Gone"), false));
    ProjectWorkspaceView view(QStringLiteral("Gone"), hooks());
    view.show();
    EXPECT_TRUE(calls.isEmpty()); // the return comes one turn later
    settle();
    EXPECT_EQ(calls, QStringList{QStringLiteral("backToProjects")});
    ASSERT_EQ(alertsShown.size(), 1);
    EXPECT_TRUE(alertsShown.first().startsWith(QStringLiteral("Video Not Found")));
    EXPECT_TRUE(view.videoModel()->currentProjectName().isEmpty());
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

TEST_F(ProjectWorkspaceTest, TheTracksButtonWithoutAudioTracksSaysSo)
{
    projects.insert(QStringLiteral("P"), project(QStringLiteral("P")));
    ProjectWorkspaceView view(QStringLiteral("P"), hooks());
    view.show();
    settle();
    ASSERT_TRUE(view.videoModel()->audioTrackNames().isEmpty());
    view.handleAudioTrackButtonClick();
    EXPECT_EQ(alertsShown, QStringList{QStringLiteral("No Audio Tracks: No audio tracks were detected in this video file.")});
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

TEST_F(ProjectWorkspaceTest, SpaceTogglesPlaybackButATextFieldKeepsItsSpace)
{
    projects.insert(QStringLiteral("P"), project(QStringLiteral("P")));
    ProjectWorkspaceView view(QStringLiteral("P"), hooks());
    view.resize(900, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    settle();
    view.activateWindow();
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_TRUE(view.videoModel()->isPlaying());
    TranscriptPaneView* pane = view.panel()->transcriptPane();
    ASSERT_NE(pane, nullptr);
    pane->setShowSearchBar(true);
    pane->searchField()->setFocus();
    QTest::keyClicks(pane->searchField(), QStringLiteral("a b"));
    EXPECT_EQ(pane->searchField()->text(), QStringLiteral("a b"));
    EXPECT_TRUE(view.videoModel()->isPlaying());
}

} // namespace
