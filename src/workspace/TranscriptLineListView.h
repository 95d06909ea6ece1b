#pragma once

#include "workspace/TranscriptLineDelegate.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>

class QListView;
class QPropertyAnimation;
class QPushButton;

namespace zelvora {

class TranscriptLineListModel;
class TranscriptListRows;

// The paged, scrolling list of transcript lines. A click on a row (its pill, text or background)
// seeks through the seek action, each part with its own console line; the row under the pointer is
// marked until the pointer leaves the list; the current line is re-centred on every time change; a
// requested line is loaded and scrolled to, however far down it lies. Scrolls to a line are
// animated. While lines remain to load, a "Load More" row follows the loaded ones in the list.
class TranscriptLineListView : public QWidget {
    Q_OBJECT
public:
    using SeekAction = std::function<void(double seconds)>;
    static constexpr int scrollDelayMs = 100;
    static constexpr int scrollAnimationMs = 300;

    explicit TranscriptLineListView(QWidget* parent = nullptr);

    TranscriptLineListModel* model() const { return m_model; }
    TranscriptLineDelegate* delegate() const { return m_delegate; }
    QListView* listView() const { return m_list; }
    // The button in the "Load More" row; none while every line is loaded.
    QPushButton* loadMoreButton() const;
    // The rows the list shows: the lines, then the "Load More" row.
    TranscriptListRows* rows() const { return m_rows; }

    void setSeekAction(SeekAction action) { m_seek = std::move(action); }
    void setTextScale(double scale);
    // Follows playback: moves the current line and centres the row to follow.
    void setCurrentTime(double seconds);
    // Loads the pages up to `index` and centres it 0.1 s later; false when it names no line.
    bool scrollToLine(int index);
    // Seeks to a loaded row exactly as a click on that part of it does.
    void activateRow(int row, TranscriptLineDelegate::RowPart part = TranscriptLineDelegate::RowPart::row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void centre(int row);
    void placeLoadMoreButton();
    TranscriptLineListModel* m_model = nullptr;
    TranscriptLineDelegate* m_delegate = nullptr;
    TranscriptListRows* m_rows = nullptr;
    QPropertyAnimation* m_scroll = nullptr;
    QListView* m_list = nullptr;
    QPointer<QPushButton> m_loadMore;
    SeekAction m_seek;
    QPoint m_clickPosition; // where the last click on the rows was released
};

} // namespace zelvora
