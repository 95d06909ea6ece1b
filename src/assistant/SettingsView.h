#pragma once

#include <QDialog>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace zelvora {

class APIKeySheetModel;
class ChatViewModel;

// The assistant's key sheet: the service family, the key field (masked), and "Test Key",
// "Save" and "Cancel". Its state and actions are those of APIKeySheetModel.
class SettingsView : public QDialog {
    Q_OBJECT
public:
    explicit SettingsView(ChatViewModel* chat, QWidget* parent = nullptr);

    APIKeySheetModel* model() const { return m_model; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    APIKeySheetModel* m_model;
    QButtonGroup* m_serviceGroup;
    QLabel* m_title;
    QLabel* m_explanation;
    QLineEdit* m_keyField;
    QLabel* m_result;
    QProgressBar* m_busy;
    QPushButton* m_testButton;
    QPushButton* m_saveButton;
    QPushButton* m_cancelButton;
};

} // namespace zelvora
