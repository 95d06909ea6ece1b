#pragma once

#include "workspace/ModelDownloadPromptView.h"
#include "workspace/ModelDownloadView.h"

#include <QPointer>
#include <QWidget>

namespace zelvora {

class TranscriptionMethodSelectionView;
class TranscriptionViewModel;

// The transcript pane's method list on a transcription view model: the method panel follows the
// view model's choice and availability and writes the user's choice back; the model-download sheet
// opens when a local method lacks models, and the missing-model prompt when a job needs a model.
class TranscriptionMethodPanel : public QWidget {
    Q_OBJECT
public:
    TranscriptionMethodPanel(TranscriptionViewModel* viewModel, QWidget* parent = nullptr);

    TranscriptionMethodSelectionView* selection() const { return m_selection; }
    ModelDownloadView* downloadSheet() const { return m_downloadSheet; }
    ModelDownloadPromptView* downloadPrompt() const { return m_prompt; }

    // Opens the model-download sheet (once; a second call raises it).
    void openModelDownloadSheet();

private:
    void sync();
    void openPrompt();

    QPointer<TranscriptionViewModel> m_viewModel;
    TranscriptionMethodSelectionView* m_selection;
    QPointer<ModelDownloadView> m_downloadSheet;
    QPointer<ModelDownloadPromptView> m_prompt;
    bool m_wasAskingForModels = false;
};

} // namespace zelvora
