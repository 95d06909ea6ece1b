#pragma once

#include "diagnostics/KeyMomentsTestViewModel.h"

#include <QWidget>

class QCheckBox;
class QDialog;
class QComboBox;
class QGroupBox;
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
    // The result group's value labels, top to bottom (test case and time, then the seven rows).
    QLabel* metricsLabel() const { return m_metrics; }
    QList<QLabel*> resultValues() const { return m_values; }
    QGroupBox* progressGroup() const { return m_progressGroup; }
    QGroupBox* resultsGroup() const { return m_resultsGroup; }
    QLabel* runningLabel() const { return m_running; }
    // Builds the report sheet for a report text (the empty text shows the empty state).
    QDialog* makeReportSheet(const QString& report);

private:
    void refresh();
    void showReport();

    KeyMomentsTestViewModel m_model;
    QComboBox* m_cases = nullptr;
    QPushButton* m_run = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_metrics = nullptr;
    QPushButton* m_report = nullptr;
    QGroupBox* m_progressGroup = nullptr;
    QGroupBox* m_resultsGroup = nullptr;
    QLabel* m_running = nullptr;
    QList<QLabel*> m_values;
};

} // namespace zelvora
