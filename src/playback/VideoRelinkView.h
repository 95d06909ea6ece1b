#pragma once

#include "playback/VideoRelinkModel.h"

#include <QDialog>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QFrame;

namespace zelvora {

// The sheet that points a project whose video has moved at a new file. It shows the project, the
// picked file with the check's verdict (a busy bar while the file is checked), and "Cancel" /
// "Select Different File" / "Relink Video".
// The caller closes it on success or cancel.
class VideoRelinkView : public QDialog {
    Q_OBJECT
public:
    // Asks the user for one movie file; an empty list when the picker was closed.
    using FilePicker = std::function<QStringList(QWidget* parent)>;

    VideoRelinkView(VideoRelinkModel* model, QWidget* parent = nullptr, FilePicker picker = {});

    VideoRelinkModel* model() const { return m_model; }
    QPushButton* selectButton() const { return m_selectButton; }
    QPushButton* selectDifferentButton() const { return m_selectDifferent; }
    QPushButton* relinkButton() const { return m_relinkButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QLabel* messageLabel() const { return m_message; }
    // Runs while the picked file is being checked.
    QProgressBar* checkingIndicator() const { return m_checking; }

    void showFilePicker();

    // Escape and the window's close button act as "Cancel" until the sheet has its outcome; the
    // caller then closes the sheet.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();

    VideoRelinkModel* m_model;
    FilePicker m_picker;
    QPushButton* m_selectButton = nullptr;
    QFrame* m_fileBox = nullptr;
    QLabel* m_fileIcon = nullptr;
    QLabel* m_fileName = nullptr;
    QLabel* m_filePath = nullptr;
    QProgressBar* m_checking = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_selectDifferent = nullptr;
    QPushButton* m_relinkButton = nullptr;
};

} // namespace zelvora
