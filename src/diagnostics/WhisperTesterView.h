/*
 * Declares the tester dialog, which owns its view model by value and keeps pointers to the widgets
 * that refresh() updates.
 */
#pragma once

#include "diagnostics/WhisperTesterViewModel.h"

#include <QDialog>

// Forward declarations suffice because only pointers to these widgets are held here.
class QComboBox;
class QLabel;
class QListView;
class QPushButton;
class QStringListModel;

namespace zelvora {

// The integration tester: start the engine, transcribe the test recording, read the log.
class WhisperTesterView : public QDialog {
    Q_OBJECT
public:
    explicit WhisperTesterView(WhisperTesterViewModel::Dependencies dependencies, QWidget* parent = nullptr);

    WhisperTesterViewModel& viewModel() { return m_model; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    WhisperTesterViewModel m_model;
    // These widgets are owned by the dialog through Qt parent links, not by these pointers.
    QPushButton* m_initialize = nullptr;
    QPushButton* m_transcribe = nullptr;
    QLabel* m_result = nullptr;
    QStringListModel* m_lines = nullptr;
    QListView* m_list = nullptr;
};

} // namespace zelvora
