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

namespace {

// The list's scroll area asks the height its content needs at the width it is given, so in the
// pane's header it takes the list's full height: the rows and their wrapped descriptions show
// whole and the transcript card below gives way. Only a pane too short for the list itself
// scrolls it.
class FittingScrollArea final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    bool hasHeightForWidth() const override { return widget() != nullptr; }
    int heightForWidth(int width) const override
    {
        QWidget* content = widget();
        if (!content)
            return QScrollArea::heightForWidth(width);
        const int frame = 2 * frameWidth();
        const int inner = width - frame;
        const int height = content->hasHeightForWidth() ? content->heightForWidth(inner) : content->sizeHint().height();
        return height + frame;
    }
    QSize sizeHint() const override
    {
        const QSize hint = QScrollArea::sizeHint();
        return {hint.width(), heightForWidth(width() > 0 ? width() : hint.width())};
    }
    // A short pane may squeeze the list to a few lines; it then scrolls.
    QSize minimumSizeHint() const override { return {QScrollArea::minimumSizeHint().width(), 0}; }
};

} // namespace

TranscriptionMethodPanel::TranscriptionMethodPanel(TranscriptionViewModel* viewModel, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_selection(new TranscriptionMethodSelectionView(this))
{
    auto* layout = new QVBoxLayout(this);
    // The pane's inset on the sides and 8 below.
    layout->setContentsMargins(8, 0, 8, 8);
    auto* scroll = new FittingScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QWidget#qt_scrollarea_viewport { background: transparent; }"));
    scroll->setWidget(m_selection);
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
    // However it closes, the flag goes back (Escape and the close box answer as "Cancel").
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
