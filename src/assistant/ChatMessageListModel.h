#pragma once

#include "assistant/Message.h"

#include <QAbstractListModel>
#include <QPointer>

namespace zelvora {

class ChatViewModel;

// The rows of the chat list: one per message and, while a reply is pending, a last row for the
// typing indicator. Appending a message inserts one row; the indicator's animation changes only
// its own row.
class ChatMessageListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        MessageRole = Qt::UserRole + 1, // QVariant holding the row's Message (message rows only)
        IsTypingIndicatorRole,
        AnimationOffsetRole,
        RowIdentityRole, // the message id as text, or "typingIndicator"
    };

    explicit ChatMessageListModel(ChatViewModel* chat, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const Message* messageAt(int row) const;
    bool isTypingRow(int row) const;
    int typingRow() const; // -1 when not shown
    // The row of a message id, or -1.
    int rowOf(const QUuid& id) const;
    double animationOffset() const { return m_animationOffset; }
    void setAnimationOffset(double offset);

private:
    void syncMessages();
    void syncTyping(bool processing);

    QPointer<ChatViewModel> m_chat;
    QList<Message> m_messages;
    bool m_showsTyping = false;
    double m_animationOffset = 0.0;
};

} // namespace zelvora

Q_DECLARE_METATYPE(zelvora::Message)
