#pragma once

#include "diagnostics/KeyMomentsTestViewModel.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace zelvora {

// The developer screen on which one key-moments extraction test is configured, run and reported.
class KeyMomentsTestView : public QWidget {
    Q_OBJECT
public:
    explicit KeyMomentsTestView(KeyMomentsTestViewModel::Dependencies dependencies, QWidget* parent = nullptr);

    KeyMomentsTestViewModel& viewModel() { return m_model; }
    QPushButton* runButton() const { return m_run; }
    QPushButton* reportButton() const { return m_report; }
    QLabel* metricsLabel() const { return m_metrics; }

private:
    void refresh();
    void showReport();

    KeyMomentsTestViewModel m_model;
    QComboBox* m_cases = nullptr;
    QPushButton* m_run = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_metrics = nullptr;
    QPushButton* m_report = nullptr;
};

} // namespace zelvora
