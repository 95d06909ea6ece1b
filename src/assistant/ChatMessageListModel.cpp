/*
 * Shows a chat view model's messages to a list view as rows, plus one final typing-indicator row
 * while the view model is processing. It keeps its own copy of the messages, refreshed on
 * messagesChanged. When the old list is an id-wise prefix of a longer new one, the change becomes
 * a row insertion; any other change resets the model. setAnimationOffset pushes the indicator's
 * animation value by signalling a change on that row alone.
 */
#include "assistant/ChatMessageListModel.h"

#include "assistant/ChatViewModel.h"

namespace zelvora {

ChatMessageListModel::ChatMessageListModel(ChatViewModel* chat, QObject* parent)
    : QAbstractListModel(parent)
    , m_chat(chat)
{
    // With no chat view model the model stays empty and unconnected, and syncMessages returns at
    // once.
    if (!chat)
        return;
    m_messages = chat->messages();
    m_showsTyping = chat->isProcessing();
    connect(chat, &ChatViewModel::messagesChanged, this, &ChatMessageListModel::syncMessages);
    connect(chat, &ChatViewModel::isProcessingChanged, this, &ChatMessageListModel::syncTyping);
}

int ChatMessageListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // Four messages while processing give five rows, the typing row being row 4.
    return static_cast<int>(m_messages.size()) + (m_showsTyping ? 1 : 0);
}

const Message* ChatMessageListModel::messageAt(int row) const
{
    return row >= 0 && row < m_messages.size() ? &m_messages[row] : nullptr;
}

bool ChatMessageListModel::isTypingRow(int row) const
{
    return m_showsTyping && row == m_messages.size();
}

int ChatMessageListModel::typingRow() const
{
    return m_showsTyping ? static_cast<int>(m_messages.size()) : -1;
}

int ChatMessageListModel::rowOf(const QUuid& id) const
{
    for (qsizetype i = 0; i < m_messages.size(); ++i) {
        if (m_messages[i].id == id)
            return static_cast<int>(i);
    }
    return -1;
}

QVariant ChatMessageListModel::data(const QModelIndex& index, int role) const
{
    // An invalid index, or a row past the count, yields an empty variant for every role.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const bool typing = isTypingRow(index.row());
    switch (role) {
    case IsTypingIndicatorRole:
        return typing;
    case AnimationOffsetRole:
        return m_animationOffset;
    case RowIdentityRole:
        // Each row gets a stable identity: its message's UUID, or one fixed string for the typing
        // row.
        return typing ? QStringLiteral("typingIndicator") : m_messages[index.row()].id.toString(QUuid::WithoutBraces);
    case MessageRole:
        return typing ? QVariant() : QVariant::fromValue(m_messages[index.row()]);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return typing ? QStringLiteral("Ardeno is typing") : m_messages[index.row()].content;
    default:
        return {};
    }
}

void ChatMessageListModel::setAnimationOffset(double offset)
{
    m_animationOffset = offset;
    if (m_showsTyping) {
        const QModelIndex row = index(typingRow());
        emit dataChanged(row, row, {AnimationOffsetRole});
    }
}

void ChatMessageListModel::syncMessages()
{
    if (!m_chat)
        return;
    const QList<Message>& next = m_chat->messages();
    // Old ids A,B and new A,B,C insert row 2 only; new A,C, or a list of the same size with edited
    // content, resets the model, since the list must grow.
    const bool isAppend = next.size() > m_messages.size()
                          && std::equal(m_messages.begin(), m_messages.end(), next.begin(),
                                        [](const Message& a, const Message& b) { return a.id == b.id; });
    if (isAppend) {
        const int first = static_cast<int>(m_messages.size());
        const int last = static_cast<int>(next.size()) - 1;
        beginInsertRows({}, first, last);
        m_messages = next;
        endInsertRows();
        return;
    }
    beginResetModel();
    m_messages = next;
    endResetModel();
}

void ChatMessageListModel::syncTyping(bool processing)
{
    if (processing == m_showsTyping)
        return;
    // The typing row always sits right after the last message, so it is added or removed at that
    // index.
    const int row = static_cast<int>(m_messages.size());
    if (processing) {
        beginInsertRows({}, row, row);
        m_showsTyping = true;
        endInsertRows();
    } else {
        beginRemoveRows({}, row, row);
        m_showsTyping = false;
        endRemoveRows();
    }
}

} // namespace zelvora
