#pragma once

#include "assistant/Message.h"

#include <QFont>
#include <QRect>
#include <QStyledItemDelegate>

namespace zelvora {

// Draws the chat list's rows: each message as a bubble (the user's on the trailing side, blue;
// the assistant's on the leading side, grey, with its service label), its time below, and the
// typing indicator's three dots. Text is drawn as plain text; a reply's time stamps are links,
// and a click on one reports its seconds.
class MessageBubbleDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Where everything of one message row goes, relative to the row's top-left corner.
    struct Layout {
        struct Row {
            QRect rect;
            QString text;
            bool isLink = false;
            double seconds = 0.0;
        };
        QRect serviceLabel;
        QString serviceText;
        QRect bubble;
        QList<Row> rows;
        QRect timeLabel;
        QString timeText;
        int height = 0;
    };

    static constexpr int horizontalMargin = 12;
    static constexpr int userMaxWidth = 280;
    static constexpr int userLeadingSpace = 60;
    static constexpr int assistantTrailingSpace = 40;

    explicit MessageBubbleDelegate(QObject* parent = nullptr);

    static Layout layoutFor(const Message& message, int rowWidth, const QFont& font);
    static QString timeText(const QDateTime& when);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

signals:
    void timestampClicked(double seconds);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    static int rowWidth(const QStyleOptionViewItem& option);
    void paintTypingIndicator(QPainter* painter, const QRect& rect, double offset) const;
};

} // namespace zelvora
