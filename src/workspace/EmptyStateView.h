#pragma once

#include <QWidget>

class QLabel;

namespace zelvora {

// A message alone, under a dashed question-mark symbol, on the panel's dark backdrop: what a tab
// shows while it has nothing to show (the transcript tab before a project is loaded).
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    explicit EmptyStateView(const QString& message, QWidget* parent = nullptr);

    QString message() const;

private:
    QLabel* m_message;
};

} // namespace zelvora
