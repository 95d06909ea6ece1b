#pragma once

#include "workspace/ModelDownloadPromptModel.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace zelvora {

// The missing-model prompt: names the model a local transcription needs and downloads it in
// place. It reports through the model's `downloaded` and `cancelled` signals and never closes
// itself; a failed download's text stays visible under the buttons until the next start.
// Escape and the close box give up as "Cancel" does: a running download is cancelled first.
class ModelDownloadPromptView : public QDialog {
    Q_OBJECT
public:
    explicit ModelDownloadPromptView(ModelDownloadPromptModel* model, QWidget* parent = nullptr);

    QPushButton* downloadButton() const { return m_download; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* progressLabel() const { return m_progressLabel; }
    QLabel* errorLabel() const { return m_error; }
    bool progressVisible() const;

    void reject() override;

private:
    void refresh();

    ModelDownloadPromptModel* m_model;
    QWidget* m_progressSection;
    QLabel* m_progressLabel;
    QProgressBar* m_bar;
    QLabel* m_error;
    QPushButton* m_cancel;
    QPushButton* m_download;
    bool m_answered = false; // the model has reported a finished download or a cancel
};

} // namespace zelvora
