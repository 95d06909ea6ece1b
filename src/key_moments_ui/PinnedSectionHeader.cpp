/*
 * Keeps a copy of the section header that has scrolled above a list view's top edge pinned over
 * its viewport. refresh walks up from the top visible row to that row's header, hides the widget
 * while the header's own row is still fully in view, and otherwise paints that row through the
 * list's delegate at the top. Scrolling refreshes at once; model, range and viewport-size changes
 * are folded into one queued refresh.
 */
#include "key_moments_ui/PinnedSectionHeader.h"

#include "key_moments_ui/KeyMomentListModel.h"

#include <QAbstractItemDelegate>
#include <QEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionViewItem>

namespace zelvora {

namespace {

// Header rows are the ones the model marks with IsHeaderRole.
bool isHeader(const QModelIndex& index) { return index.data(KeyMomentListModel::IsHeaderRole).toBool(); }

} // namespace

PinnedSectionHeader::PinnedSectionHeader(QListView* list)
    : QWidget(list->viewport())
    , m_list(list)
{
    // Stays hidden until a refresh finds a header scrolled out of view.
    hide();
    // A viewport resize changes the width and the row layout, so the filter catches it.
    list->viewport()->installEventFilter(this);
    connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this, &PinnedSectionHeader::refresh);
    connect(list->verticalScrollBar(), &QScrollBar::rangeChanged, this, &PinnedSectionHeader::refreshLater);
    if (QAbstractItemModel* model = list->model()) {
        // The list lays its rows out after a change, so the header is placed a turn later.
        connect(model, &QAbstractItemModel::modelReset, this, &PinnedSectionHeader::refreshLater);
        connect(model, &QAbstractItemModel::layoutChanged, this, &PinnedSectionHeader::refreshLater);
        connect(model, &QAbstractItemModel::rowsInserted, this, &PinnedSectionHeader::refreshLater);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &PinnedSectionHeader::refreshLater);
        connect(model, &QAbstractItemModel::dataChanged, this, &PinnedSectionHeader::refreshLater);
    }
}

void PinnedSectionHeader::refreshLater()
{
    // Several changes in the same turn produce only one refresh.
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        m_refreshQueued = false;
        refresh();
    }, Qt::QueuedConnection);
}

void PinnedSectionHeader::refresh()
{
    QAbstractItemModel* model = m_list->model();
    // The row under the viewport's top edge; the loop then walks upward to the header of its
    // section.
    const QModelIndex top = model ? m_list->indexAt(QPoint(1, 0)) : QModelIndex();
    QModelIndex header;
    for (int row = top.isValid() ? top.row() : -1; row >= 0; --row) {
        const QModelIndex candidate = model->index(row, 0);
        if (isHeader(candidate)) {
            header = candidate;
            break;
        }
    }
    const QRect inPlace = header.isValid() ? m_list->visualRect(header) : QRect();
    // Nothing to pin when there is no header above, or its own row still starts inside the
    // viewport.
    if (!header.isValid() || inPlace.top() >= 0) {
        m_header = QPersistentModelIndex();
        hide();
        return;
    }
    const int height = inPlace.height();
    // The next header, once it reaches the pinned one, pushes it up and out.
    int offset = 0;
    for (int row = header.row() + 1; row < model->rowCount(); ++row) {
        const QModelIndex next = model->index(row, 0);
        const QRect rect = m_list->visualRect(next);
        // Rows starting at or below the pinned header's bottom cannot overlap it, so the scan
        // stops.
        if (rect.top() >= height)
            break;
        if (isHeader(next)) {
            // For example, with a height of 30 and the next header's top at 12, the offset is -18,
            // so the pinned header's bottom meets the next header.
            offset = rect.top() - height;
            break;
        }
    }
    m_header = header;
    setGeometry(0, offset, m_list->viewport()->width(), height);
    show();
    raise();
    update();
}

void PinnedSectionHeader::paintEvent(QPaintEvent*)
{
    if (!m_header.isValid())
        return;
    QPainter painter(this);
    QStyleOptionViewItem option;
    // Uses the list's font and state so the copy matches the real header row.
    option.initFrom(m_list);
    option.font = m_list->font();
    option.rect = rect();
    m_list->itemDelegate()->paint(&painter, option, m_header);
}

void PinnedSectionHeader::mousePressEvent(QMouseEvent* event)
{
    // Accepting the press keeps it from reaching the viewport beneath.
    event->accept();
}

void PinnedSectionHeader::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_header.isValid())
        emit clicked(m_header);
}

bool PinnedSectionHeader::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list->viewport() && event->type() == QEvent::Resize)
        refreshLater();
    return QWidget::eventFilter(watched, event);
}

} // namespace zelvora
