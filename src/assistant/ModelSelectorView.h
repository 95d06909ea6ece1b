#pragma once

#include <QFrame>
#include <QPointer>

class QVBoxLayout;

namespace zelvora {

class ChatViewModel;

// The popup in which the user picks the service family and the model. A press on a row calls
// the chat view model; only "Done" closes the popup.
class ModelSelectorView : public QFrame {
    Q_OBJECT
public:
    explicit ModelSelectorView(ChatViewModel* chat, QWidget* parent = nullptr);

signals:
    void done();

private:
    void rebuild();

    QPointer<ChatViewModel> m_chat;
    QVBoxLayout* m_serviceRows;
    QVBoxLayout* m_modelRows;
};

} // namespace zelvora
