#include "workspace/TranscriptionMethodPanel.h"

#include "workflow/TranscriptionViewModel.h"
#include "workspace/ModelDownloadPromptModel.h"
#include "workspace/ModelDownloadPromptView.h"
#include "workspace/ModelDownloadView.h"
#include "workspace/ModelDownloadViewModel.h"
#include "workspace/TranscriptionMethodSelectionView.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace zelvora {

TranscriptionMethodPanel::TranscriptionMethodPanel(TranscriptionViewModel* viewModel, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_selection(new TranscriptionMethodSelectionView(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The rows keep their height in a short pane: the list scrolls instead of squeezing them.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QWidget#qt_scrollarea_viewport, QWidget#qt_scrollarea_viewport > QWidget { background: transparent; }"));
    m_selection->setAutoFillBackground(false);
    scroll->setWidget(m_selection);
    scroll->setMinimumHeight(minimumVisibleHeight);
    layout->addWidget(scroll);
    // The list asks for models through the view model's flag, which opens the sheet. It gets
    // neither the file nor its length: no estimate line shows here, and nothing probes the video
    // on each change of the view model.
    m_selection->setOnRequestModelDownload([this] {
        if (m_viewModel)
            m_viewModel->setShowModelDownloadView(true);
        else
            openModelDownloadSheet();
    });
    if (!m_viewModel)
        return;
    connect(m_selection, &TranscriptionMethodSelectionView::selectedOptionChanged, this, [this](TranscriptionOption option) {
        if (m_viewModel && m_viewModel->selectedTranscriptionOption() != option)
            m_viewModel->setTranscriptionOption(option);
    });
    connect(m_viewModel, &TranscriptionViewModel::changed, this, &TranscriptionMethodPanel::sync);
    m_wasAskingForModels = m_viewModel->showModelDownloadView();
    sync();
}

void TranscriptionMethodPanel::sync()
{
    if (!m_viewModel)
        return;
    m_selection->setAvailability(m_viewModel->localModelsAvailable(), m_viewModel->cloudApiKeyConfigured());
    if (m_selection->selectedOption() != m_viewModel->selectedTranscriptionOption())
        m_selection->setSelectedOption(m_viewModel->selectedTranscriptionOption());
    // Each sheet is shown while its flag is true; closing it writes the flag back.
    const bool asking = m_viewModel->showModelDownloadView();
    if (asking && !m_wasAskingForModels)
        openModelDownloadSheet();
    else if (!asking && m_wasAskingForModels && m_downloadSheet)
        m_downloadSheet->close();
    m_wasAskingForModels = asking;
    if (m_viewModel->showModelDownloadSheet() && !m_prompt)
        openPrompt();
    else if (!m_viewModel->showModelDownloadSheet() && m_prompt)
        m_prompt->close();
}

void TranscriptionMethodPanel::openModelDownloadSheet()
{
    if (m_downloadSheet) {
        m_downloadSheet->raise();
        m_downloadSheet->activateWindow();
        return;
    }
    auto* model = new ModelDownloadViewModel();
    QPointer<TranscriptionViewModel> viewModel(m_viewModel);
    auto* sheet = new ModelDownloadView(
        model,
        [viewModel](WhisperModelSelector::ModelSize size) {
            if (viewModel)
                viewModel->handleModelDownloaded(WhisperModelSelector::rawValue(size));
        },
        {}, window());
    model->setParent(sheet);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    m_downloadSheet = sheet;
    // However it closes (Close, the close box, Escape, "Use"), the flag goes back to false, and
    // a model downloaded meanwhile counts at once.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_downloadSheet == sheet)
            m_downloadSheet = nullptr;
        if (!m_viewModel)
            return;
        m_viewModel->setShowModelDownloadView(false);
        m_viewModel->checkTranscriptionAvailability();
    });
    sheet->open();
}

void TranscriptionMethodPanel::openPrompt()
{
    auto* model = new ModelDownloadPromptModel(m_viewModel->requiredModelName());
    auto* prompt = new ModelDownloadPromptView(model, window());
    model->setParent(prompt);
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    prompt->setWindowModality(Qt::WindowModal);
    m_prompt = prompt;
    QPointer<TranscriptionViewModel> viewModel(m_viewModel);
    // Escape or the close box answer nothing: they only write the flag back.
    connect(prompt, &QDialog::finished, this, [this, prompt, viewModel] {
        if (m_prompt == prompt)
            m_prompt = nullptr;
        if (viewModel)
            viewModel->setShowModelDownloadSheet(false);
    });
    // The prompt never closes itself: the answer closes it and goes to the view model.
    connect(model, &ModelDownloadPromptModel::downloaded, prompt, [prompt, viewModel] {
        prompt->close();
        if (viewModel)
            viewModel->handleModelDownloadCompleted();
    });
    connect(model, &ModelDownloadPromptModel::cancelled, prompt, [prompt, viewModel] {
        prompt->close();
        if (viewModel)
            viewModel->handleModelDownloadCancelled();
    });
    prompt->open();
}

} // namespace zelvora
