#pragma once

#include "workspace/TranscriptLineDelegate.h"

#include <QPoint>
#include <QWidget>

#include <functional>

class QListView;
class QPushButton;

namespace zelvora {

class TranscriptLineListModel;

// The paged, scrolling list of transcript lines. A click on a row (its pill, text or background)
// seeks through the seek action, each part with its own console line; the row under the pointer is
// marked until the pointer leaves the list; the current line is re-centred on every time change; a
// requested line is loaded and scrolled to, however far down it lies.
class TranscriptLineListView : public QWidget {
    Q_OBJECT
public:
    using SeekAction = std::function<void(double seconds)>;
    static constexpr int scrollDelayMs = 100;

    explicit TranscriptLineListView(QWidget* parent = nullptr);

    TranscriptLineListModel* model() const { return m_model; }
    TranscriptLineDelegate* delegate() const { return m_delegate; }
    QListView* listView() const { return m_list; }
    QPushButton* loadMoreButton() const { return m_loadMore; }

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
    TranscriptLineListModel* m_model = nullptr;
    TranscriptLineDelegate* m_delegate = nullptr;
    QListView* m_list = nullptr;
    QPushButton* m_loadMore = nullptr;
    SeekAction m_seek;
    QPoint m_clickPosition; // where the last click on the rows was released
};

} // namespace zelvora
