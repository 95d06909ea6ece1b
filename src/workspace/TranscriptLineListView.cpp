/*
 * Builds the transcript line list: a QListView over the row proxy, painted by the line delegate,
 * with an animated vertical scroll bar. Clicks become seeks through activateRow, using the release
 * position caught by the event filter to tell which part of the row was hit; hover goes to the
 * model. Playback time and explicit jumps both load pages through the model first and then centre
 * the row, after a delay when rows had to be inserted. The Load More button is recreated whenever
 * its row loses it.
 */
#include "workspace/TranscriptLineListView.h"

#include "platform/Log.h"
#include "workspace/TranscriptLineDelegate.h"
#include "workspace/TranscriptLineListModel.h"
#include "workspace/TranscriptListRows.h"

#include <QEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace zelvora {

TranscriptLineListView::TranscriptLineListView(QWidget* parent)
    : QWidget(parent)
    , m_model(new TranscriptLineListModel(this))
    , m_delegate(new TranscriptLineDelegate(this))
    , m_rows(new TranscriptListRows(m_model, this))
    , m_list(new QListView(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_list->setModel(m_rows);
    m_list->setItemDelegate(m_delegate);
    m_list->setMouseTracking(true);
    m_list->setUniformItemSizes(false);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setResizeMode(QListView::Adjust);
    // Rows wrap to the list's width and are laid out again whenever it changes, also when the
    // list only gets narrower; nothing scrolls sideways.
    m_list->setWordWrap(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setStyleSheet(QStringLiteral("QListView { background: rgb(31,31,31); }"));
    layout->addWidget(m_list, 1);
    // Animates the scroll bar's value; centre only sets the start and end values.
    m_scroll = new QPropertyAnimation(m_list->verticalScrollBar(), "value", this);
    m_scroll->setDuration(scrollAnimationMs);
    m_scroll->setEasingCurve(QEasingCurve::InOutQuad);

    // The list drops a row's widget with the row (and all of them on a reset): the "Load More"
    // row gets a new button whenever it is laid out anew.
    connect(m_rows, &QAbstractItemModel::rowsInserted, this, &TranscriptLineListView::placeLoadMoreButton);
    connect(m_rows, &QAbstractItemModel::modelReset, this, &TranscriptLineListView::placeLoadMoreButton);
    // The list reports the clicked row on release; the release's position tells the part.
    m_list->viewport()->installEventFilter(this);
    // clicked arrives on release, after the event filter has stored that release's position, so
    // partAt reads the position of this very click.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        activateRow(index.row(), m_delegate->partAt(m_list->visualRect(index), index, m_clickPosition));
    });
    connect(m_list, &QListView::entered, this, [this](const QModelIndex& index) {
        // The Load More row has no line behind it, so hovering it clears the mark instead of
        // naming its row.
        if (m_rows->isLoadMoreRow(index))
            m_model->setHoveredLine(std::nullopt);
        else
            m_model->setHoveredLine(index.row());
    });
    connect(m_list, &QListView::viewportEntered, this, [this] { m_model->setHoveredLine(std::nullopt); });
}

bool TranscriptLineListView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list->viewport()) {
        if (event->type() == QEvent::Leave)
            m_model->setHoveredLine(std::nullopt);
        else if (event->type() == QEvent::MouseButtonRelease)
            m_clickPosition = static_cast<QMouseEvent*>(event)->position().toPoint();
    }
    return QWidget::eventFilter(watched, event);
}

void TranscriptLineListView::setTextScale(double scale)
{
    m_delegate->setTextScale(scale);
    // Row heights depend on the scale, so every row is laid out again to ask the delegate for new
    // size hints.
    m_list->doItemsLayout();
}

void TranscriptLineListView::activateRow(int row, TranscriptLineDelegate::RowPart part)
{
    // Only loaded lines pass; the Load More row sits at rowCount() and is turned away here.
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QModelIndex index = m_model->index(row);
    // The seek target is the model's SeekTimeRole value; the stored timestamp is read only for the
    // log lines.
    const double seconds = index.data(TranscriptLineListModel::SeekTimeRole).toDouble();
    const double raw = m_model->lines()[row].timestamp;
    switch (part) {
    case TranscriptLineDelegate::RowPart::pill:
        logLine(QStringLiteral("DEBUG: 🎯 [SEEKING] Button clicked with raw timestamp: %1").arg(raw));
        break;
    case TranscriptLineDelegate::RowPart::text:
        logLine(QStringLiteral("DEBUG: 🎯 [SEEKING] Text clicked with raw timestamp: %1").arg(raw));
        break;
    case TranscriptLineDelegate::RowPart::row:
        logLine(QStringLiteral("DEBUG: 🎯 [SEEKING] Line tapped with raw timestamp: %1").arg(raw));
        logLine(QStringLiteral("DEBUG: 🎯 [SEEKING] Formatted timestamp: ") + index.data(TranscriptLineListModel::PillRole).toString());
        break;
    }
    logLine(QStringLiteral("DEBUG: 🎯 [SEEKING] Seeking to adjusted time: %1").arg(seconds));
    // Without a seek action set, a click only logs.
    if (m_seek)
        m_seek(seconds);
}

QPushButton* TranscriptLineListView::loadMoreButton() const
{
    // Null whenever no Load More row is shown, whatever m_loadMore holds; m_loadMore itself turns
    // null once the button is deleted.
    return m_rows->loadMoreRow() >= 0 ? m_loadMore.data() : nullptr;
}

void TranscriptLineListView::placeLoadMoreButton()
{
    const int row = m_rows->loadMoreRow();
    if (row < 0)
        return;
    const QModelIndex index = m_rows->index(row, 0);
    // Each insertion or reset calls this; a row that still has its button gets no second one.
    if (m_list->indexWidget(index))
        return;
    auto* button = new QPushButton(QStringLiteral("Load More"));
    button->setFlat(true);
    button->setToolTip(QStringLiteral("Show the next lines"));
    button->setStyleSheet(QStringLiteral("QPushButton { background: rgba(128,128,128,51); color: white; border-radius: 8px; padding: 6px; margin: 8px 16px; }"));
    connect(button, &QPushButton::clicked, m_model, &TranscriptLineListModel::loadMoreLines);
    // setIndexWidget gives the list ownership of the button, so it goes with the row.
    m_list->setIndexWidget(index, button);
    m_loadMore = button;
}

void TranscriptLineListView::centre(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    // Where the row stands centred, reached by an animation from where the list is now.
    QScrollBar* bar = m_list->verticalScrollBar();
    // Lets scrollTo jump to the centred position, reads the value and puts the bar back, so the
    // jump never shows; the running animation is stopped first so it cannot move the bar
    // meanwhile.
    const int target = [&] {
        const int from = bar->value();
        m_scroll->stop();
        m_list->scrollTo(m_rows->mapFromSource(m_model->index(row)), QAbstractItemView::PositionAtCenter);
        const int to = bar->value();
        bar->setValue(from);
        return to;
    }();
    if (target == bar->value())
        return;
    m_scroll->setStartValue(bar->value());
    m_scroll->setEndValue(target);
    m_scroll->start();
}

void TranscriptLineListView::setCurrentTime(double seconds)
{
    const int follow = m_model->setCurrentTime(seconds);
    if (m_model->lines().isEmpty())
        return;
    if (m_model->paging().isVisible(follow)) {
        centre(follow);
        return;
    }
    // The row is loaded first; centring waits scrollDelayMs so the list can lay out the inserted
    // rows, and checks self in case the view is gone by then.
    m_model->ensureVisible(follow);
    QPointer<TranscriptLineListView> self(this);
    QTimer::singleShot(scrollDelayMs, this, [self, follow] {
        if (self)
            self->centre(follow);
    });
}

bool TranscriptLineListView::scrollToLine(int index)
{
    // An index past the last line loads every page yet returns false, and nothing scrolls.
    if (!m_model->ensureVisible(index))
        return false;
    QPointer<TranscriptLineListView> self(this);
    QTimer::singleShot(scrollDelayMs, this, [self, index] {
        if (self)
            self->centre(index);
    });
    return true;
}

} // namespace zelvora
