#pragma once

#include "settings_ui/APIKeysViewModel.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace zelvora {

class AlertPresenter;

// The API-keys sheet: one section per cloud key (entry field, Save, Delete, a marker while a key is
// stored and the field is empty) and a section that opens the on-device transcription
// diagnostics. Window-modal; "Done" closes it.
class APISettingsView : public QDialog {
    Q_OBJECT
public:
    // Opens the diagnostics over this sheet; empty hides nothing but does nothing.
    using OpenDiagnostics = std::function<void(QWidget* parent)>;

    APISettingsView(APIKeysViewModel::Keyring keyring, AlertPresenter* alerts, OpenDiagnostics openDiagnostics,
                    QWidget* parent = nullptr);

    APIKeysViewModel& viewModel() { return m_model; }
    QLineEdit* field(APIKeysViewModel::Provider provider) const;
    QPushButton* saveButton(APIKeysViewModel::Provider provider) const;
    QPushButton* deleteButton(APIKeysViewModel::Provider provider) const;
    QLabel* savedMarker(APIKeysViewModel::Provider provider) const;
    QWidget* successCard() const { return m_successCard; }
    QWidget* busyOverlay() const { return m_busyOverlay; }
    QPushButton* diagnosticsButton() const { return m_diagnosticsButton; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Section {
        QLineEdit* field = nullptr;
        QLabel* marker = nullptr;
        QPushButton* save = nullptr;
        QPushButton* remove = nullptr;
        QProgressBar* spinner = nullptr;
    };
    QWidget* buildSection(Section& section, APIKeysViewModel::Provider provider, const QString& description,
                          const QString& link);
    Section& sectionFor(APIKeysViewModel::Provider provider);
    const Section& sectionFor(APIKeysViewModel::Provider provider) const;
    void refresh();

    APIKeysViewModel m_model;
    AlertPresenter* m_alerts;
    OpenDiagnostics m_openDiagnostics;
    Section m_assembly;
    Section m_openRouter;
    QWidget* m_busyOverlay = nullptr;
    QWidget* m_successCard = nullptr;
    QLabel* m_successLabel = nullptr;
    QPushButton* m_diagnosticsButton = nullptr;
    QPushButton* m_done = nullptr;
    QWidget* m_content = nullptr;
};

} // namespace zelvora
