#pragma once

#include "playback/TranscriptTab.h"
#include "workspace/WorkspaceHooks.h"

#include <QWidget>

#include <memory>

class QStackedWidget;
class QToolButton;

namespace zelvora {

class KeyMomentsTab;
class TranscriptPaneView;
class TranscriptionViewModel;
class VideoPlayerViewModel;

// The tabbed panel under the video: "Transcription", "Key Moments" and "AskArdeno", with a refresh
// button. It owns one transcription view model and one key-moments tab for the open project and
// moves both to a newly selected audio track (a new one only for another project); it forwards
// the player's time into the transcription view model and records the track per project.
class TranscriptPanelView : public QWidget {
    Q_OBJECT
public:
    TranscriptPanelView(VideoPlayerViewModel* player, int initialTrack, WorkspaceHooks hooks, QWidget* parent = nullptr);
    ~TranscriptPanelView() override;

    TranscriptTab selectedTab() const { return m_selectedTab; }
    void setSelectedTab(TranscriptTab tab);
    int currentTrackIndex() const { return m_currentTrackIndex; }
    TranscriptionViewModel* transcriptionViewModel() const { return m_transcription.get(); }
    KeyMomentsTab* keyMomentsTab() const { return m_keyMoments.get(); }
    TranscriptPaneView* transcriptPane() const { return m_pane; }
    // "transcription-view-" + project + "-" + track: a pane is made anew when this changes, so
    // another project, or the same model moved to another track, starts with a fresh pane.
    QString transcriptPaneIdentity() const { return m_paneIdentity; }
    // What the transcript tab shows while there is no transcription view model.
    QWidget* emptyState() const { return m_emptyState; }
    QWidget* assistantView() const { return m_assistant; }
    // The area under the tab row that shows the selected tab.
    QWidget* contentArea() const;
    QToolButton* tabButton(TranscriptTab tab) const;

    // The transcript pane as the workspace shows it, on these hooks: their method list (with its
    // model-download sheets) and their alert for the view model's errors. Any other screen that
    // shows a transcript pane builds it here, so it is the same pane.
    static TranscriptPaneView* makeTranscriptPane(const WorkspaceHooks& hooks, TranscriptionViewModel* viewModel,
                                                  std::function<void(double seconds)> seekAction, QWidget* parent);

    // Makes or moves the models for the tab on screen.
    void initializeViewModels();
    // Seeks the player exactly (the seek action of the tabs).
    void seek(double seconds);

private:
    void handleTrackChange();
    void handleTabChange(TranscriptTab previous);
    void updateTabButtons();
    // Makes the transcript pane for the view model's project and track when it has none yet or
    // when they differ from those of the pane shown.
    void ensureTranscriptPane();

    VideoPlayerViewModel* m_player;
    WorkspaceHooks m_hooks;
    TranscriptTab m_selectedTab = TranscriptTab::transcription;
    int m_currentTrackIndex = 0;
    int m_lastTrack = 0;
    std::unique_ptr<TranscriptionViewModel> m_transcription;
    std::unique_ptr<KeyMomentsTab> m_keyMoments;
    TranscriptPaneView* m_pane = nullptr;
    QString m_paneIdentity;
    QWidget* m_emptyState = nullptr;
    QWidget* m_assistant = nullptr;
    QWidget* m_transcriptSlot = nullptr;
    QWidget* m_keyMomentsSlot = nullptr;
    QStackedWidget* m_stack = nullptr;
    QList<QToolButton*> m_tabButtons;
};

} // namespace zelvora
