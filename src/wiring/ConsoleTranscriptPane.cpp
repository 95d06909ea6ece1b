#include "wiring/ConsoleTranscriptPane.h"

#include "playback/VideoPlayerViewModel.h"
#include "workflow/TranscriptionViewModel.h"
#include "workspace/ProductionWorkspaceHooks.h"
#include "workspace/TranscriptPaneView.h"
#include "workspace/TranscriptPanelView.h"

#include <QVBoxLayout>

namespace zelvora {

namespace {

// A transcript view model as the player drives it: its track and the playback time.
class ViewModelTarget final : public TranscriptionTarget {
public:
    explicit ViewModelTarget(std::unique_ptr<TranscriptionViewModel> viewModel)
        : m_viewModel(std::move(viewModel))
    {
    }
    int audioTrack() const override { return m_viewModel->audioTrack(); }
    void updateTrack(int track) override { m_viewModel->updateTrack(track); }
    void setCurrentTime(double seconds) override { m_viewModel->setCurrentTime(seconds); }
    TranscriptionViewModel* viewModel() const { return m_viewModel.get(); }

private:
    std::unique_ptr<TranscriptionViewModel> m_viewModel;
};

} // namespace

ConsoleTranscriptPane::ConsoleTranscriptPane(VideoPlayerViewModel* player, QWidget* parent)
    : QWidget(parent)
    , m_player(player)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (player) {
        connect(player, &VideoPlayerViewModel::selectedAudioTrackChanged, this, &ConsoleTranscriptPane::follow);
        connect(player, &VideoPlayerViewModel::loadStateChanged, this, &ConsoleTranscriptPane::follow);
        connect(player, &VideoPlayerViewModel::currentProjectNameChanged, this, &ConsoleTranscriptPane::follow);
    }
    follow();
}

ConsoleTranscriptPane::~ConsoleTranscriptPane()
{
    delete m_pane; // before the view model it shows
    m_pane = nullptr;
}

std::shared_ptr<TranscriptionTarget> ConsoleTranscriptPane::makeTarget(std::unique_ptr<TranscriptionViewModel> viewModel)
{
    if (!viewModel)
        return nullptr;
    return std::make_shared<ViewModelTarget>(std::move(viewModel));
}

TranscriptionViewModel* ConsoleTranscriptPane::transcriptionViewModel() const
{
    auto* target = dynamic_cast<ViewModelTarget*>(m_target.get());
    return target ? target->viewModel() : nullptr;
}

void ConsoleTranscriptPane::follow()
{
    // Without a video the player would make a throw-away view model on every request.
    if (!m_player || !m_player->currentVideoPath() || !m_player->player() || !m_player->player()->hasItem())
        return;
    std::shared_ptr<TranscriptionTarget> target = m_player->getTranscriptionViewModel();
    if (target == m_target)
        return;
    delete m_pane;
    m_pane = nullptr;
    m_target = std::move(target);
    TranscriptionViewModel* viewModel = transcriptionViewModel();
    if (!viewModel)
        return;
    QPointer<VideoPlayerViewModel> player = m_player;
    // The workspace's own pane: its method panel with the model-download sheets, and the view
    // model's error alert over the console's window.
    m_pane = TranscriptPanelView::makeTranscriptPane(
        ProductionWorkspaceHooks::make(this), viewModel, [player](double seconds) { if (player) player->seek(seconds); }, this);
    layout()->addWidget(m_pane);
}

} // namespace zelvora
