#pragma once

#include "diagnostics/TranscriptionTestConsole.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace zelvora {

// The transcription test console's screen: a header with the status line, the extraction test
// button and the logging switch, over the project's transcript pane. It listens to the services
// only while it is shown.
class TranscriptionTestView : public QWidget {
    Q_OBJECT
public:
    // Builds the project's transcript pane under the header; none: a note takes its place.
    using PaneFactory = std::function<QWidget*(QWidget* parent)>;

    TranscriptionTestView(TranscriptionTestConsole::Dependencies dependencies, PaneFactory makePane, QWidget* parent = nullptr);

    TranscriptionTestConsole& console() { return m_console; }
    QLabel* statusLabel() const { return m_status; }
    QPushButton* testButton() const { return m_test; }
    QCheckBox* loggingSwitch() const { return m_logging; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    TranscriptionTestConsole m_console;
    QLabel* m_status = nullptr;
    QPushButton* m_test = nullptr;
    QCheckBox* m_logging = nullptr;
    bool m_listening = false;
};

} // namespace zelvora
