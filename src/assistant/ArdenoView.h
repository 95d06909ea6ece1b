#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QListView;
class QPlainTextEdit;
class QTimer;
class QToolButton;

namespace zelvora {

class AlertPresenter;
class ChatMessageListModel;
class ChatPlayerBinding;
class ChatViewModel;
class MessageBubbleDelegate;
class ModelSelectorView;
class SettingsView;

// The assistant panel of a workspace: header (title, service button with the model selector,
// key settings, clear), error and missing-key rows, the message list with time-stamp links and
// the typing indicator, and the input bar. All chat logic is the ChatViewModel's.
class ArdenoView : public QWidget {
    Q_OBJECT
public:
    // A panel with its own chat view model on the application's shared services.
    explicit ArdenoView(ChatPlayerBinding* player, QWidget* parent = nullptr);
    // A panel over a given chat view model; `alerts` answers the clear confirmation.
    ArdenoView(ChatViewModel* chat, std::shared_ptr<AlertPresenter> alerts, QWidget* parent = nullptr);
    ~ArdenoView() override;

    // A new panel under `parent` around this one's chat view model (which moves to it when this
    // panel made it), as a return to the assistant's tab shows it: the conversation and a reply
    // still arriving are the view model's; the typed draft and the message to return to are
    // carried over. The caller deletes this panel.
    ArdenoView* makeAnew(QWidget* parent);

    ChatViewModel* chatViewModel() const { return m_chat; }
    ChatMessageListModel* listModel() const { return m_listModel; }
    QListView* messageList() const { return m_list; }
    QPlainTextEdit* inputField() const { return m_input; }
    QToolButton* sendButton() const { return m_sendButton; }
    QToolButton* serviceButton() const { return m_serviceButton; }
    QFrame* errorRow() const { return m_errorRow; }
    QFrame* missingKeyRow() const { return m_missingKeyRow; }
    SettingsView* settingsSheet() const { return m_settings; }
    ModelSelectorView* modelSelector() const { return m_selector; }

    // Actions of the panel.
    void submitMessage();
    void confirmClearHistory();
    void showSettings();
    void toggleModelSelector();
    // Brings the last message (or the typing indicator) to the bottom; animated: a 0.3 s ease-out.
    void scrollToBottom(bool animated = false);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    void refreshState();
    void refreshMissingKey();
    void adjustInputHeight();
    void updateAnimation(bool processing);

    QPointer<ChatViewModel> m_chat;
    std::shared_ptr<AlertPresenter> m_alerts;
    bool m_ownAlerts = false; // m_alerts was made for this panel
    ChatMessageListModel* m_listModel = nullptr;
    MessageBubbleDelegate* m_delegate = nullptr;
    QListView* m_list = nullptr;
    QPlainTextEdit* m_input = nullptr;
    QToolButton* m_sendButton = nullptr;
    QToolButton* m_serviceButton = nullptr;
    QFrame* m_errorRow = nullptr;
    QLabel* m_errorLabel = nullptr;
    QFrame* m_missingKeyRow = nullptr;
    QLabel* m_missingKeyLabel = nullptr;
    QPointer<SettingsView> m_settings;
    QPointer<ModelSelectorView> m_selector;
    QTimer* m_animation = nullptr;
    QElapsedTimer m_animationClock;
    std::optional<QUuid> m_scrollPosition;
    bool m_keepToEnd = true; // the list shows its end, and keeps to it as it grows
};

} // namespace zelvora
