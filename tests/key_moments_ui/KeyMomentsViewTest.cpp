/*
 * Drives the key moments pane through its public accessors against a real view model built by the
 * fixture. The tests check what the pane shows and how its list, pinned headers, menus, context
 * sheet and import zone react to input. Most tests build a view model with makeViewModel, wrap it
 * in a view from makeView, show it and wait until loading ends before checking. The fixture's
 * settings, alerts, clock and project flag reach the view as callbacks, so a test can change them
 * after the view exists. The delegate tests need no fixture and paint rows or look up tag colours
 * directly.
 */
#include "KeyMomentsViewModelFixture.h"

#include "key_moments_ui/ExportMenuView.h"
#include "key_moments_ui/ImportDropZone.h"
#include "key_moments_ui/KeyMomentDelegate.h"
#include "key_moments_ui/KeyMomentListModel.h"
#include "key_moments_ui/KeyMomentsContextView.h"
#include "key_moments_ui/KeyMomentsExportController.h"
#include "key_moments_ui/KeyMomentsView.h"
#include "key_moments_ui/PinnedSectionHeader.h"

#include "support/MenuTextChecks.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QMenu>
#include <QToolButton>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QEventLoop>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <limits>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

// Adds view construction and two values the view reads through callbacks to the view model
// fixture.
class KeyMomentsViewTest : public KeyMomentsViewModelFixture {
protected:
    // Builds a 900×600 view over vm and passes seek through, so a test can record where a click
    // seeks. The lambdas capture this, so every later call the view makes sees changes to
    // hasProject and now.
    std::unique_ptr<KeyMomentsView> makeView(KeyMomentsViewModel& vm, KeyMomentsViewModel::SeekCallback seek = {})
    {
        KeyMomentsView::Options options;
        options.settings = &settings;
        options.alerts = &alerts;
        options.hasCurrentProject = [this] { return hasProject; };
        options.now = [this] { return now; };
        auto view = std::make_unique<KeyMomentsView>(&vm, true, std::move(seek), options);
        view->resize(900, 600);
        return view;
    }

    // Read by the view through options.hasCurrentProject; false makes loadKeyMomentsIfNeeded load
    // nothing.
    bool hasProject = true;
    // Fixed clock the view reads through options.now; tests step it with addMSecs to cross the
    // reload throttle.
    QDateTime now = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
};

} // namespace

TEST_F(KeyMomentsViewTest, ContentFollowsTheViewModelAndShowsOutsideTextPlainly)
{
    store(1, "Other track", 1, "x"); // the project's database exists
    // Track 0 has no moments, so the pane starts on the empty page and its export button offers to
    // get moments instead.
    KeyMomentsViewModel& vm = makeViewModel(0);
    auto view = makeView(vm);
    EXPECT_EQ(view->currentContent(), "empty");
    EXPECT_EQ(view->exportTitle(), "Get Moments");
    EXPECT_TRUE(view->reanalyzeButton()->isHidden());

    // With the table broken, the load first switches to the loading page and then to the error
    // page once it settles.
    breakKeyMomentsTable();
    vm.loadKeyMoments();
    EXPECT_EQ(view->currentContent(), "loading");
    settleLoad(vm);
    EXPECT_EQ(view->currentContent(), "error");
    EXPECT_EQ(view->errorLabel()->text(), "Failed to load key moments");
    // Plain text format shows any markup in the message literally instead of rendering it.
    EXPECT_EQ(view->errorLabel()->textFormat(), Qt::PlainText);
}

TEST_F(KeyMomentsViewTest, ListShowsOpenSectionsAndSeeksOnAClick)
{
    // Two Intro moments and one Outro moment give five rows: a header and two rows for Intro, then
    // a header and one row for Outro.
    store(0, "Intro", 3.0, "<b>bold</b> start", QStringLiteral("funny"));
    store(0, "Intro", 9.0, "more");
    store(0, "Outro", 50.0, "end", QStringLiteral("rage"));
    KeyMomentsViewModel& vm = makeViewModel(0);
    QList<double> seeks;
    auto view = makeView(vm, [&](double t) { seeks.append(t); });
    view->show();
    ASSERT_TRUE(waitUntil([&] { return !vm.isLoading(); }));
    EXPECT_EQ(view->currentContent(), "list");
    // Fewer than five sections and none open: all open on appearance, and saved.
    EXPECT_EQ(vm.expandedSections(), (QSet<QString>{"Intro", "Outro"}));
    // The saved list holds both section names, one entry each.
    EXPECT_EQ(settings.stringListValue(vm.expandedSectionsKey()).size(), 2);
    EXPECT_EQ(view->expandCollapseTitle(), "Collapse");
    EXPECT_EQ(view->exportTitle(), "Export Key Moments");
    EXPECT_EQ(view->listModel()->rowCount(), 5);
    // Row 1 is the first Intro moment after its header, and its summary comes back with the markup
    // untouched.
    EXPECT_EQ(view->listModel()->index(1).data(KeyMomentListModel::SummaryRole).toString(), "<b>bold</b> start");

    // Index 1 in the view model's list is the Intro moment at 9 s, so a click on its row passes
    // 9.0 to the seek callback.
    const int row = view->listModel()->rowOfMoment(vm.keyMoments().at(1).id);
    ASSERT_GE(row, 0);
    emit view->listView()->clicked(view->listModel()->index(row));
    EXPECT_EQ(seeks, QList<double>({9.0}));

    vm.toggleTag("rage");
    EXPECT_EQ(view->listModel()->rowCount(), 2); // Intro drops out with its header
    // The filter entries are the tags with a leading capital, followed by a Clear Filters entry.
    EXPECT_EQ(view->tagFilterEntries(), QStringList({"Funny", "Rage", "Clear Filters"}));

    // With every section open, the toggle collapses them all and the title flips back to Expand.
    view->toggleExpandAll();
    EXPECT_TRUE(vm.expandedSections().isEmpty());
    EXPECT_EQ(view->expandCollapseTitle(), "Expand");
}

// The header of the section under the top edge stays pinned there while its rows scroll, the
// next header pushes it up, and a click on it toggles its section.
TEST_F(KeyMomentsViewTest, SectionHeadersStayPinnedWhileTheirRowsScroll)
{
    // Twenty moments per section make each section long enough to scroll its rows under a pinned
    // header.
    for (int i = 0; i < 20; ++i) {
        store(0, "Alpha", i * 3.0, QStringLiteral("alpha moment %1").arg(i));
        store(0, "Beta", 100.0 + i * 3.0, QStringLiteral("beta moment %1").arg(i));
    }
    KeyMomentsViewModel& vm = makeViewModel(0);
    auto view = makeView(vm);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    ASSERT_TRUE(waitUntil([&] { return !vm.isLoading(); }));
    ASSERT_EQ(vm.expandedSections(), (QSet<QString>{"Alpha", "Beta"}));
    QListView* list = view->listView();
    // The pinned header is a child of the list's viewport, not of the list itself.
    auto* pinned = list->viewport()->findChild<PinnedSectionHeader*>();
    ASSERT_NE(pinned, nullptr);
    KeyMomentListModel* model = view->listModel();
    // Row 0 is the Alpha header and rows 1 to 20 are its moments, so the Beta header sits at row
    // 21.
    const int betaRow = 21;
    ASSERT_EQ(model->index(betaRow).data(KeyMomentListModel::SectionRole).toString(), "Beta");
    ASSERT_TRUE(model->index(betaRow).data(KeyMomentListModel::IsHeaderRole).toBool());
    QScrollBar* bar = list->verticalScrollBar();
    auto scrollTo = [&](int value) {
        bar->setValue(value);
        QCoreApplication::processEvents();
    };
    auto pinnedSection = [&] { return pinned->pinnedHeader().data(KeyMomentListModel::SectionRole).toString(); };
    // Samples a pixel near the top left of the viewport as drawn, child widgets included, so the
    // result can be compared with a real header.
    auto headerColourAtTop = [&] {
        const QImage image = list->viewport()->grab().toImage();
        return image.pixelColor(4, 4);
    };
    // At scroll 0 the Alpha header is itself at the top, so its colour serves as the reference.
    scrollTo(0);
    const QColor headerInPlace = headerColourAtTop();
    EXPECT_FALSE(pinned->pinnedHeader().isValid()) << "the top header is in place: nothing to pin";

    // Every header is taken to have row 0's height.
    const int headerHeight = list->visualRect(model->index(0)).height();
    // Adding the scroll value turns the viewport coordinate into a content coordinate; at this
    // point the value is 0.
    const int betaTop = list->visualRect(model->index(betaRow)).top() + bar->value();
    // In each case the section under the top edge is pinned at the top. The exception is a scroll
    // of betaTop minus half a header: Beta's header then starts half a header down, so it pushes
    // Alpha's pinned header up to minus half a header.
    const struct {
        const char* name;
        int scroll;
        const char* section;
        int top;
    } positions[] = {
        {"inside the first section", headerHeight * 3, "Alpha", 0},
        {"the next header half way up", betaTop - headerHeight / 2, "Alpha", -headerHeight / 2},
        {"inside the second section", betaTop + headerHeight * 2, "Beta", 0},
    };
    for (const auto& p : positions) {
        SCOPED_TRACE(p.name);
        scrollTo(p.scroll);
        // Confirms that the scroll landed on the requested pixel, since the expected tops are
        // worked out from it.
        ASSERT_EQ(bar->value(), p.scroll);
        ASSERT_TRUE(pinned->pinnedHeader().isValid());
        EXPECT_EQ(pinnedSection(), p.section);
        EXPECT_EQ(pinned->geometry().top(), p.top);
        EXPECT_EQ(pinned->height(), headerHeight);
        // The colour is compared only where the pinned header sits fully at the top.
        if (p.top == 0) {
            EXPECT_EQ(headerColourAtTop(), headerInPlace) << "no header is drawn at the top";
        }
    }

    // The last position leaves Beta pinned, so the click collapses Beta and only Alpha stays open.
    QTest::mouseClick(pinned, Qt::LeftButton, {}, pinned->rect().center());
    EXPECT_EQ(vm.expandedSections(), (QSet<QString>{"Alpha"}));
}

// Rows look the same under the pointer and when selected: no hover or selection styling.
TEST(KeyMomentDelegateTest, RowsHaveNoHoverOrSelectionLook)
{
    // A one-row model supplies the header flag, time text and summary roles for a moment row.
    QStandardItemModel rows(1, 1);
    rows.setData(rows.index(0, 0), false, KeyMomentListModel::IsHeaderRole);
    rows.setData(rows.index(0, 0), QStringLiteral("[00:03]"), KeyMomentListModel::TimeTextRole);
    rows.setData(rows.index(0, 0), QStringLiteral("a summary"), KeyMomentListModel::SummaryRole);
    KeyMomentDelegate delegate;
    // Paints the row onto a fresh image with a fixed fill, adding the given state to Enabled.
    // Equal images mean the state changed nothing in the drawing.
    auto render = [&](QStyle::State state) {
        QImage image(600, 80, QImage::Format_ARGB32);
        image.fill(QColor(31, 31, 31));
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        option.state = QStyle::State_Enabled | state;
        delegate.paint(&painter, option, rows.index(0, 0));
        painter.end();
        return image;
    };
    const QImage plain = render({});
    EXPECT_EQ(render(QStyle::State_MouseOver), plain);
    EXPECT_EQ(render(QStyle::State_Selected | QStyle::State_HasFocus), plain);
}

// Rows are as wide as the pane, whatever its width and whether the vertical scroll bar shows: the
// list never scrolls sideways.
TEST_F(KeyMomentsViewTest, TheListNeverScrollsSideways)
{
    // Thirty moments make the list tall enough for the vertical scroll bar to show at every width
    // tried.
    for (int i = 0; i < 30; ++i)
        store(0, "Intro", 3.0 + i, "a moment worth a line or two of summary in the list");
    KeyMomentsViewModel& vm = makeViewModel(0);
    auto view = makeView(vm);
    view->show();
    ASSERT_TRUE(waitUntil([&] { return !vm.isLoading(); }));
    ASSERT_EQ(view->currentContent(), "list");
    QListView* list = view->listView();
    // The widths narrow and then widen again, so rows must both shrink and regrow to fit the
    // viewport.
    for (int width : {900, 420, 360, 700}) {
        SCOPED_TRACE(width);
        view->resize(width, 500);
        QEventLoop settle; // the list lays its rows out again on a later turn
        QTimer::singleShot(50, &settle, &QEventLoop::quit);
        settle.exec();
        // The vertical bar takes width from the viewport, and the rows must still fit what is
        // left.
        ASSERT_TRUE(list->verticalScrollBar()->isVisible());
        EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
        EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
        // Each row's right edge must fall within the viewport's width.
        for (int row = 0; row < list->model()->rowCount(); ++row)
            EXPECT_LE(list->visualRect(list->model()->index(row, 0)).right(), list->viewport()->width()) << "row " << row;
    }
}

TEST_F(KeyMomentsViewTest, ReloadThrottleAndCurrentProject)
{
    KeyMomentsViewModel& vm = makeViewModel(0);
    auto view = makeView(vm);
    int loads = 0;
    // Counts loads by each switch of isLoading to true.
    QObject::connect(&vm, &KeyMomentsViewModel::isLoadingChanged, [&] {
        if (vm.isLoading())
            ++loads;
    });
    // Without a current project the call loads nothing.
    hasProject = false;
    view->loadKeyMomentsIfNeeded();
    EXPECT_EQ(loads, 0);
    hasProject = true;
    view->loadKeyMomentsIfNeeded();
    EXPECT_EQ(loads, 1);
    // A call 1500 ms after the first load is ignored. At 2000 ms, reselecting the tab loads again,
    // so the throttle's span lies between the two.
    now = now.addMSecs(1500);
    view->loadKeyMomentsIfNeeded();
    EXPECT_EQ(loads, 1);
    now = now.addMSecs(500);
    view->setTabSelected(false);
    view->setTabSelected(true);
    EXPECT_EQ(loads, 2);
}

TEST_F(KeyMomentsViewTest, TextSizeRestoredOnlyWhenUsable)
{
    KeyMomentsViewModel& vm = makeViewModel(0);
    // Each stored value is paired with the scale the view should use. A positive finite number is
    // kept, while NaN, infinity, negatives, zero and text fall back to 1.0.
    const QList<QPair<QVariant, double>> cases{
        {1.5, 1.5},
        {std::numeric_limits<double>::quiet_NaN(), 1.0},
        {std::numeric_limits<double>::infinity(), 1.0},
        {-2.0, 1.0},
        {0.0, 1.0},
        {QStringLiteral("big"), 1.0},
    };
    for (const auto& [stored, expected] : cases) {
        settings.setValue(KeyMomentsView::textSizeKey(), stored);
        // A new view is built for each case, so each one reads the stored value afresh; the single
        // view model is shared.
        auto view = makeView(vm);
        view->show();
        EXPECT_DOUBLE_EQ(view->textSizeScale(), expected) << stored.toString().toStdString();
    }
}

TEST_F(KeyMomentsViewTest, GetMomentsReanalyzeAndTheContextSheet)
{
    KeyMomentsViewModel& vm = makeViewModel(0);
    auto view = makeView(vm);
    // With no moments, exportOrGet opens the context sheet rather than a menu.
    view->exportOrGet();
    EXPECT_TRUE(vm.isShowingContextSheet());
    KeyMomentsContextView* sheet = view->contextView();
    ASSERT_TRUE(sheet);
    // Text set in the editor goes straight to the view model's user context.
    sheet->editor()->setPlainText(QString(500, QLatin1Char('a')));
    EXPECT_EQ(vm.userContext().size(), 500);
    EXPECT_EQ(sheet->countLabel()->text(), "500/500");
    EXPECT_FALSE(sheet->countLabel()->styleSheet().contains("red"));
    // An e followed by a combining accent counts as one character. So 500 letters plus it read
    // 501, though the string holds 502 units, and the counter turns red past the limit.
    sheet->editor()->setPlainText(QString(500, QLatin1Char('a')) + QStringLiteral("e\u0301"));
    EXPECT_EQ(sheet->countLabel()->text(), "501/500");
    EXPECT_TRUE(sheet->countLabel()->styleSheet().contains("red"));
    // closeOnly hides the sheet but keeps the over-long text.
    sheet->closeOnly();
    EXPECT_FALSE(vm.isShowingContextSheet());
    EXPECT_EQ(KeyMomentsContextView::characterCount(vm.userContext()), 501); // kept as typed

    alerts.answers = {1}; // "No"
    view->confirmReanalyze();
    EXPECT_FALSE(vm.isShowingContextSheet());
    // Answer 0 confirms, and reanalysis reopens the context sheet.
    alerts.answers = {0};
    view->confirmReanalyze();
    EXPECT_TRUE(vm.isShowingContextSheet());
    ASSERT_TRUE(waitUntil([&] { return view->contextView() != nullptr; }));
    keyMoments.holdUntilReleased = true;
    // Escape dismisses the sheet and clears the user context, yet it still starts a request, which
    // carries an empty context.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(view->contextView(), &escape);
    EXPECT_FALSE(vm.isShowingContextSheet());
    EXPECT_TRUE(vm.userContext().isEmpty());
    // settle runs between polls while the test waits for the service call to be recorded.
    ASSERT_TRUE(waitUntil([&] { return !keyMoments.calls().empty(); }, [&] { settle(); }));
    EXPECT_EQ(keyMoments.calls().at(0).userContext, QString());
}

// Return in the context editor presses "Extract Key Moments"; Shift+Return breaks the line.
TEST_F(KeyMomentsViewTest, ReturnInTheContextExtractsAndShiftReturnBreaksTheLine)
{
    KeyMomentsViewModel& vm = makeViewModel(0);
    auto view = makeView(vm);
    view->exportOrGet();
    KeyMomentsContextView* sheet = view->contextView();
    ASSERT_TRUE(sheet);
    QPlainTextEdit* editor = sheet->editor();
    QTest::keyClicks(editor, QStringLiteral("demo"));
    // Shift+Return inserts a line break, and typing carries on on the new line.
    QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(editor, QStringLiteral("talk"));
    // Neither the typing nor Shift+Return closes the sheet or reaches the service.
    EXPECT_TRUE(vm.isShowingContextSheet());
    EXPECT_EQ(vm.userContext(), QStringLiteral("demo\ntalk"));
    EXPECT_TRUE(keyMoments.calls().empty());

    keyMoments.holdUntilReleased = true;
    // Plain Return closes the sheet and sends the typed context, line break included.
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(vm.isShowingContextSheet());
    ASSERT_TRUE(waitUntil([&] { return !keyMoments.calls().empty(); }, [&] { settle(); }));
    EXPECT_EQ(keyMoments.calls().at(0).userContext, QStringLiteral("demo\ntalk"));
}

namespace {

// Records each export choice as a short name, in the order the calls arrive.
struct RecordingDelegate final : KeyMomentsExportDelegate {
    QStringList calls;
    void exportAsText() override { calls << "text"; }
    void exportAsFCPXML() override { calls << "fcpxml"; }
    void exportAsPremiereXML() override { calls << "premiere"; }
    void exportAsDaVinciEDL() override { calls << "edl"; }
    void copyKeyMomentsToClipboard() override { calls << "copy"; }
};

} // namespace

TEST_F(KeyMomentsViewTest, ExportMenuForwardsEachChoiceOnceAndNothingWithoutADelegate)
{
    RecordingDelegate delegate;
    // Every non-separator action is triggered once. Matching title and call lists in the same
    // order tie each title to exactly one delegate method.
    ExportMenuView menu(new KeyMomentsExportController(&delegate));
    QStringList titles;
    for (QAction* action : menu.actions()) {
        if (!action->isSeparator()) {
            titles << action->text();
            action->trigger();
        }
    }
    EXPECT_EQ(titles, QStringList({"Export as Text (.txt)", "Final Cut Pro X (FCPXML)", "Adobe Premiere Pro", "DaVinci Resolve", "Copy to Clipboard"}));
    EXPECT_EQ(delegate.calls, QStringList({"text", "fcpxml", "premiere", "edl", "copy"}));

    // With no delegate, triggering every action, separators included, adds no call.
    menu.controller()->setDelegate(nullptr);
    for (QAction* action : menu.actions())
        action->trigger();
    EXPECT_EQ(delegate.calls.size(), 5);

    // Through the pane: the text export reaches the view model's save panel.
    store(0, "S", 1, "x");
    // The pane's own menu reaches the view model, whose save request suggests a file name for the
    // text export.
    KeyMomentsViewModel& vm = makeViewModel(0);
    auto view = makeView(vm);
    std::unique_ptr<ExportMenuView> paneMenu(view->makeExportMenu());
    paneMenu->actions().at(1)->trigger(); // the first action after the section title
    ASSERT_EQ(saveRequests.size(), 1);
    EXPECT_EQ(saveRequests[0].suggestedFileName, "P_key_moments.txt");
}

// A choice in the export menu, by click or by Return, leaves the menu open; Escape closes it.
TEST_F(KeyMomentsViewTest, TheExportMenuStaysOpenAfterAChoice)
{
    RecordingDelegate delegate;
    ExportMenuView menu(new KeyMomentsExportController(&delegate));
    // The menu is popped up and shown on screen, so clicks and keys go through its real event
    // handling.
    menu.popup(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QList<QAction*> choices;
    for (QAction* action : menu.actions()) {
        if (!action->isSeparator())
            choices << action;
    }
    ASSERT_EQ(choices.size(), 5);
    // Clicks the second choice, Final Cut Pro X, at the centre of its own geometry.
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(choices.at(1)).center());
    EXPECT_EQ(delegate.calls, QStringList{"fcpxml"});
    EXPECT_TRUE(menu.isVisible()) << "a click closed the menu";
    // Makes the fifth choice, Copy to Clipboard, active so that Return picks it.
    menu.setActiveAction(choices.at(4));
    QTest::keyClick(&menu, Qt::Key_Return);
    EXPECT_EQ(delegate.calls, QStringList({"fcpxml", "copy"}));
    EXPECT_TRUE(menu.isVisible()) << "Return closed the menu";
    QTest::keyClick(&menu, Qt::Key_Escape);
    EXPECT_FALSE(menu.isVisible());
}

TEST_F(KeyMomentsViewTest, TheImportZoneTakesADroppedTextFile)
{
    KeyMomentsViewModel& vm = makeViewModel(0);
    auto view = makeView(vm);
    view->show();
    // Waits for the empty page before the import zone is used.
    ASSERT_TRUE(waitUntil([&] { return view->currentContent() == "empty"; }));
    ImportDropZone* zone = view->importZone();
    ASSERT_NE(zone, nullptr);
    EXPECT_TRUE(zone->acceptDrops());

    // Writes the bytes to a file under the fixture's temporary folder and returns its file URL.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        const QString path = QDir(tmp.path()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QUrl::fromLocalFile(path);
    };
    // The reply holds one section and two moment lines, so importing it gives two moments in
    // section Opening.
    const QUrl reply = write("reply.txt", "#SECTION: [Opening][00:00-01:00]\n* [00:05] [funny] - \"Welcome back\" The host opens\n"
                                          "* [00:42] [story] - \"A long road\" The tale\n");
    const QUrl other = write("other.txt", "#SECTION: [X][00:00-01:00]\n* [00:05] [funny] - x\n");
    // The explicit length of 10 keeps the leading zero byte, which a length measured up to the
    // first zero would drop.
    const QUrl binary = write("clip.bin", QByteArray("\x00\x01\x02 binary", 10));
    QDir(tmp.path()).mkdir("folder");
    const QUrl folder = QUrl::fromLocalFile(QDir(tmp.path()).filePath("folder"));

    // Sends an enter and then a leave, so each probe leaves the zone out of the drag-over state,
    // and returns whether the enter was accepted.
    auto dragEnter = [&](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(zone, &enter);
        const bool accepted = enter.isAccepted();
        QDragLeaveEvent leave;
        QApplication::sendEvent(zone, &leave);
        return accepted;
    };
    // The checks of "Browse Files": one text file.
    EXPECT_FALSE(dragEnter({reply, other})) << "two files";
    EXPECT_FALSE(dragEnter({folder})) << "a folder";
    EXPECT_FALSE(dragEnter({binary})) << "not text";
    // Rejected drags never set the drag-over state.
    EXPECT_FALSE(zone->isDragOver());
    EXPECT_TRUE(dragEnter({reply}));

    // This drag stays entered so that the drop follows it.
    QMimeData data;
    data.setUrls({reply});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone, &enter);
    EXPECT_TRUE(zone->isDragOver());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The drop clears the drag-over state and starts an import that ends on the list page.
    EXPECT_FALSE(zone->isDragOver());
    ASSERT_TRUE(waitUntil([&] { return !vm.isLoadingAI() && !vm.isLoading() && view->currentContent() == "list"; }));
    EXPECT_EQ(vm.keyMoments().size(), 2);
    EXPECT_EQ(vm.sections(), QStringList{"Opening"});
}

// A tag or a model name holding "&" is shown as written in the filter and model menus, and
// gives its menu item no keyboard shortcut.
TEST_F(KeyMomentsViewTest, TagsAndModelNamesAreShownAsWritten)
{
    class ServiceWithOddNames final : public KeyMomentsService {
    public:
        using KeyMomentsService::KeyMomentsService;
        // Returns one model name holding an ampersand and one without.
        QList<Model> getAvailableModels() const override
        {
            return {{QStringLiteral("anthropic/r-and-d"), QStringLiteral("R&D Sonnet")},
                    {QStringLiteral("anthropic/plain"), QStringLiteral("Plain")}};
        }
    };
    store(0, "Intro", 3.0, "start", QStringLiteral("r&d"));
    KeyMomentsViewModel::Dependencies deps = vmDependencies();
    const auto makeService = deps.makeService;
    // Builds the service from the fixture's settings, key, database, folder and clock, but as the
    // subclass with odd model names.
    deps.makeService = [this] {
        KeyMomentsService::Dependencies s;
        s.settings = &settings;
        s.openRouterKey = [this] { return apiKey; };
        s.database = database.get();
        s.documentsDirectory = tmp.path();
        s.clock = clock;
        return std::unique_ptr<KeyMomentsService>(new ServiceWithOddNames(s));
    };
    // The view model is kept in the fixture's models list for the length of the test, and it
    // finishes loading before the view is made.
    models.push_back(std::make_unique<KeyMomentsViewModel>(QStringLiteral("P"), 0, deps));
    KeyMomentsViewModel& vm = *models.back();
    settleLoad(vm);
    auto view = makeView(vm);

    const QStringList tags = view->tagFilterEntries();
    ASSERT_EQ(tags.size(), 1);
    // The tag is shown with a leading capital and its ampersand kept, and it gives no mnemonic.
    EXPECT_EQ(drawnMenuText(tags[0]).toStdString(), "R&d");
    EXPECT_TRUE(mnemonicOf(tags[0]).isEmpty());

    QMenu* modelsMenu = nullptr;
    // The model list is the submenu among the button's menu actions; if there were several, the
    // last one found would be used.
    for (QAction* action : view->modelMenuButton()->menu()->actions()) {
        if (action->menu())
            modelsMenu = action->menu();
    }
    ASSERT_NE(modelsMenu, nullptr);
    QStringList shown;
    for (QAction* action : modelsMenu->actions()) {
        shown << drawnMenuText(action->text());
        EXPECT_TRUE(mnemonicOf(action->text()).isEmpty()) << action->text().toStdString();
    }
    // Both names are drawn exactly as the service returned them.
    EXPECT_EQ(shown.join(" | ").toStdString(), "R&D Sonnet | Plain");
}

TEST(KeyMomentDelegateTest, TagColoursByWholeLowerCasedTag)
{
    struct Case {
        const char* tag;
        QColor colour;
    };
    // Matching is on the whole lowercased tag. Funny and CODE match despite their case, while a
    // leading space or extra letters fall to the colour the two near misses share.
    const Case cases[] = {
        {"Funny", QColor(255, 45, 85)},  {"CODE", QColor(255, 149, 0)}, {"rage", QColor(255, 59, 48)},
        {" funny", QColor(142, 142, 147)}, {"funnyish", QColor(142, 142, 147)}, {"Ardeno", QColor::fromRgbF(0.9f, 0.6f, 0.1f)},
    };
    for (const Case& c : cases) {
        QColor expected = c.colour;
        // Every tag colour is expected at 0.8 alpha.
        expected.setAlphaF(0.8f);
        EXPECT_EQ(KeyMomentDelegate::tagColor(QString::fromLatin1(c.tag)), expected) << c.tag;
    }
}

// The error page reads in full under its title, at a normal pane size and at the pane's size in
// the smallest window: a long message wraps to the width there is, nothing overlaps or is cut,
// and the page scrolls when the pane is shorter than its content.
TEST_F(KeyMomentsViewTest, TheErrorPageShowsTheWholeMessageAtEverySize)
{
    KeyMomentsViewModel& vm = makeViewModel(0);
    // With no API key, generating fails with the missing-key message.
    apiKey.reset();
    auto view = makeView(vm);
    view->show();
    QLabel* message = view->errorLabel();
    QLabel* title = nullptr;
    // The title and the Try Again button are found by their text among the view's children.
    for (QLabel* label : view->findChildren<QLabel*>()) {
        if (label->text() == QLatin1String("Error Loading Key Moments"))
            title = label;
    }
    ASSERT_NE(title, nullptr);
    QPushButton* tryAgain = nullptr;
    for (QPushButton* button : view->findChildren<QPushButton*>()) {
        if (button->text() == QLatin1String("Try Again"))
            tryAgain = button;
    }
    ASSERT_NE(tryAgain, nullptr);
    // A folder with a long name makes the import error long enough to wrap.
    const QString folder = QDir(tmp.path()).filePath(QStringLiteral("Notes from the director's interview about the making of the second season"));
    ASSERT_TRUE(QDir().mkpath(folder));

    const struct {
        const char* name;
        std::function<void()> cause;
        QString text;
        bool wraps;
    } cases[] = {
        {"missing key", [&] { vm.generateKeyMoments({}); },
         QStringLiteral("OpenRouter API key is missing. Please add your API key in settings."), false},
        {"folder imported", [&] { vm.importResponseFiles({QUrl::fromLocalFile(folder)}); },
         QStringLiteral("Error importing file: \"Notes from the director's interview about the making of the second season\" "
                        "is a folder, not a text file."),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.cause();
        // Waits up to 5000 ms for the expected message with the AI work finished; on failure the
        // actual message is printed.
        ASSERT_TRUE(waitUntil([&] { return vm.errorMessage() == c.text && !vm.isLoadingAI(); }, 5000))
            << vm.errorMessage().value_or(QString()).toStdString();
        ASSERT_EQ(view->currentContent(), "error");
        EXPECT_EQ(message->text(), c.text);
        // The second size is far shorter than the page's content, so the page must scroll there
        // instead of squeezing its labels.
        for (const QSize size : {QSize(900, 600), QSize(700, 160)}) {
            SCOPED_TRACE(size.height());
            view->resize(size);
            // A predicate that is never true turns waitUntil into a 50 ms pause that lets the
            // layout settle.
            waitUntil([] { return false; }, 50);
            QWidget* page = message->parentWidget();
            for (QLabel* label : {title, message}) {
                SCOPED_TRACE(label->text().toStdString());
                EXPECT_TRUE(label->isVisible());
                // A label shorter than the height it needs for its width would cut off its last
                // lines.
                EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "the label's last lines are cut";
                EXPECT_GE(label->x(), 0);
                EXPECT_LE(label->geometry().right(), page->width());
            }
            // The title, message and button follow each other from top to bottom without
            // overlapping.
            EXPECT_LE(title->geometry().bottom(), message->y());
            EXPECT_LE(message->geometry().bottom(), tryAgain->y());
            EXPECT_GE(tryAgain->height(), tryAgain->sizeHint().height());
            // A long message wraps into lines short enough to read.
            EXPECT_LE(message->width(), 560);
            // A height of more than one and a half lines means two or more lines. The long folder
            // message needs that, and the short key message must not wrap.
            EXPECT_EQ(message->height() > message->fontMetrics().height() * 3 / 2, c.wraps) << message->height();
        }
    }
}
