#pragma once

#include "diagnostics/WhisperDiagnosticsViewModel.h"

#include <QDialog>

class QComboBox;
class QListView;
class QPushButton;
class QStringListModel;

namespace zelvora {

// The on-device transcription diagnostics: the model choice, the test buttons and the log.
class WhisperDiagnosticsView : public QDialog {
    Q_OBJECT
public:
    explicit WhisperDiagnosticsView(WhisperDiagnosticsViewModel::Dependencies dependencies, QWidget* parent = nullptr);

    WhisperDiagnosticsViewModel& viewModel() { return m_model; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    WhisperDiagnosticsViewModel m_model;
    QComboBox* m_models = nullptr;
    QList<QPushButton*> m_testButtons;
    QStringListModel* m_lines = nullptr;
    QListView* m_list = nullptr;
};

} // namespace zelvora
