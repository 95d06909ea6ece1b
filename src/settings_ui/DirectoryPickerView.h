#pragma once

#include <QDialog>

#include <functional>
#include <optional>

class QPushButton;

namespace zelvora {

// The small sheet in which the user picks the custom projects folder. "Choose Directory" opens the
// folder panel (one folder, no files); a chosen folder is handed to the owner, who alone stores it.
// The sheet closes itself whatever the panel's outcome.
class DirectoryPickerView : public QDialog {
    Q_OBJECT
public:
    // Asks the user for one folder; none when the panel was cancelled.
    using FolderChooser = std::function<std::optional<QString>(QWidget* parent)>;
    static FolderChooser standardChooser();

    explicit DirectoryPickerView(FolderChooser chooser, QWidget* parent = nullptr);

    void selectDirectory();
    QPushButton* chooseButton() const { return m_choose; }
    QPushButton* cancelButton() const { return m_cancel; }

signals:
    void directorySelected(const QString& path);

private:
    FolderChooser m_chooser;
    QPushButton* m_choose = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace zelvora
