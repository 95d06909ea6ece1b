#pragma once

#include "settings_ui/DirectoryPickerView.h"
#include "settings_ui/UserSettingsViewModel.h"

#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;

namespace zelvora {

class AlertPresenter;

// The user category of the settings window: interface settings, project storage, folder
// troubleshooting, the API services and the reset. Every control writes at once.
class UserSettingsView : public QWidget {
    Q_OBJECT
public:
    UserSettingsView(UserSettingsViewModel::Dependencies dependencies, AlertPresenter* alerts,
                     DirectoryPickerView::FolderChooser chooser, QWidget* parent = nullptr);

    UserSettingsViewModel& viewModel() { return m_model; }
    QCheckBox* customDirectoryToggle() const { return m_customToggle; }
    QLabel* pathLabel() const { return m_pathLabel; }
    QLabel* fontSizeLabel() const { return m_fontSizeLabel; }
    // The folder picker currently shown, if any.
    DirectoryPickerView* picker() const { return m_picker; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void openPicker();
    bool confirm(const QString& title, const QString& message, const QString& destructive);

    UserSettingsViewModel m_model;
    AlertPresenter* m_alerts;
    DirectoryPickerView::FolderChooser m_chooser;
    QCheckBox* m_timestamps = nullptr;
    QButtonGroup* m_textSizes = nullptr;
    QLabel* m_fontSizeLabel = nullptr;
    QCheckBox* m_customToggle = nullptr;
    QWidget* m_pathRows = nullptr;
    QLabel* m_pathLabel = nullptr;
    DirectoryPickerView* m_picker = nullptr;
};

} // namespace zelvora
