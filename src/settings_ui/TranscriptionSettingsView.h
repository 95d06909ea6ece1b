/*
 * Declares the transcription settings page, a widget that owns its TranscriptionSettingsViewModel
 * by value, so the model lives exactly as long as the page. It also keeps the Actions callbacks
 * for the buttons that lead to other screens. The accessors hand out the controls the page builds:
 * the method button group, the description label, the two notices and the two key-moments toggles.
 * showEvent and the private refresh pair the model's reload with a redraw of those controls.
 */
#pragma once

#include "settings_ui/TranscriptionSettingsViewModel.h"

#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;

namespace zelvora {

// The transcription category of the settings window. Buttons that lead elsewhere (model manager,
// API keys, the two diagnostics tools) call the actions set at composition time.
class TranscriptionSettingsView : public QWidget {
    Q_OBJECT
public:
    // Each callback receives a parent widget, so whatever it opens can be placed over this page.
    struct Actions {
        std::function<void(QWidget* parent)> manageModels;
        std::function<void(QWidget* parent)> openAPIKeys;
        std::function<void(QWidget* parent)> openIntegrationTester;
        std::function<void(QWidget* parent)> openDiagnostics;
    };

    TranscriptionSettingsView(TranscriptionSettingsViewModel::Dependencies dependencies, Actions actions,
                              QWidget* parent = nullptr);

    TranscriptionSettingsViewModel& viewModel() { return m_model; }
    QButtonGroup* methodGroup() const { return m_methods; }
    QLabel* descriptionLabel() const { return m_description; }
    QWidget* modelsNotice() const { return m_modelsNotice; }
    QWidget* keyNotice() const { return m_keyNotice; }
    QCheckBox* chunkingToggle() const { return m_chunking; }
    QCheckBox* quoteMatchingToggle() const { return m_quoteMatching; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    TranscriptionSettingsViewModel m_model;
    Actions m_actions;
    // These pointers stay null until the constructor builds the controls; the accessors return
    // them as they are.
    QButtonGroup* m_methods = nullptr;
    QLabel* m_description = nullptr;
    QWidget* m_modelsNotice = nullptr;
    QWidget* m_keyNotice = nullptr;
    QCheckBox* m_chunking = nullptr;
    QCheckBox* m_quoteMatching = nullptr;
};

} // namespace zelvora
