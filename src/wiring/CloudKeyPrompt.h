#pragma once

#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zelvora {

// The prompt for an AssemblyAI key when a cloud transcription starts without one: an alert with
// the heading "Enter AssemblyAI API Key", the line "Please enter your AssemblyAI API key:", a
// masked entry 300 wide with the placeholder "API Key", and "Save" (the default) and "Cancel".
// Save stays disabled while the entry is blank: a blank entry never becomes a key. The typed key
// is handed back as it is; the prompt keeps no copy of it.
class CloudKeyPrompt : public QDialog {
    Q_OBJECT
public:
    explicit CloudKeyPrompt(QWidget* parent = nullptr);

    // Shows the prompt modally over `parent`; the key after "Save", none after "Cancel".
    static std::optional<QString> ask(QWidget* parent);

    QLabel* heading() const { return m_heading; }
    QLabel* informative() const { return m_informative; }
    QLineEdit* field() const { return m_field; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The key when the prompt was accepted with one.
    std::optional<QString> key() const;

private:
    void updateSave();

    QLabel* m_heading = nullptr;
    QLabel* m_informative = nullptr;
    QLineEdit* m_field = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace zelvora
