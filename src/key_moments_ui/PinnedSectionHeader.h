#pragma once

#include <QPersistentModelIndex>
#include <QWidget>

class QListView;

namespace zelvora {

// The header of the section at the top of the key-moments list, drawn over the list while that
// section's rows scroll under it; the next section's header pushes it up as it arrives. It shows
// nothing while the top row is a header standing in its own place. A click on it is a click on
// that header.
class PinnedSectionHeader : public QWidget {
    Q_OBJECT
public:
    // Lies over the list's viewport, drawn by the list's delegate.
    explicit PinnedSectionHeader(QListView* list);

    // The header row drawn pinned; invalid while none is.
    QModelIndex pinnedHeader() const { return isVisible() ? QModelIndex(m_header) : QModelIndex(); }

signals:
    void clicked(const QModelIndex& header);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void refreshLater();

    QListView* m_list;
    QPersistentModelIndex m_header;
    bool m_refreshQueued = false;
};

} // namespace zelvora
