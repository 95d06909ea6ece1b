/*
 * Declares the update settings page. It owns its UpdateSettingsViewModel by value and passes the
 * settings manager and the manual-check callback straight to it. The accessors expose the four
 * controls, showEvent reloads the model, and refresh redraws the page from it.
 */
#pragma once

#include "settings_ui/UpdateSettingsViewModel.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace zelvora {

// The updates category of the settings window.
class UpdateSettingsView : public QWidget {
    Q_OBJECT
public:
    UpdateSettingsView(UserSettingsManager* settings, std::function<void()> checkForUpdates, QWidget* parent = nullptr);

    UpdateSettingsViewModel& viewModel() { return m_model; }
    QCheckBox* automaticToggle() const { return m_automatic; }
    QComboBox* intervalPicker() const { return m_interval; }
    QLabel* lastCheckedLabel() const { return m_lastChecked; }
    QPushButton* checkNowButton() const { return m_checkNow; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    UpdateSettingsViewModel m_model;
    QCheckBox* m_automatic = nullptr;
    QComboBox* m_interval = nullptr;
    QLabel* m_lastChecked = nullptr;
    QPushButton* m_checkNow = nullptr;
};

} // namespace zelvora
