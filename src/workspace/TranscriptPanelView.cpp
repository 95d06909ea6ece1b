/*
 * Builds the panel under the video: a tab row of three buttons plus a reload button, above a stack
 * with one page per tab, and creates the view models for the open project through the hooks.
 * Player signals drive it: project and load changes run initializeViewModels, track changes run
 * handleTrackChange, and time changes are forwarded into the transcription view model. Only the
 * selected tab's model is made, lazily on entering that tab, and an existing model for the same
 * project is moved to the new track rather than rebuilt. The transcript pane is keyed by project
 * and track, and is replaced when that key changes or when the transcription tab is entered again.
 */
#include "workspace/TranscriptPanelView.h"

#include "assistant/ArdenoView.h"
#include "assistant/ChatViewModel.h"
#include "assistant/ModelSelectorView.h"
#include "assistant/SettingsView.h"
#include "platform/Log.h"
#include "playback/VideoPlayerViewModel.h"
#include "workflow/TranscriptionViewModel.h"
#include "workspace/EmptyStateView.h"
#include "workspace/KeyMomentsTab.h"
#include "workspace/TranscriptPaneView.h"
#include "workspace/WorkspaceLayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace zelvora {

namespace {

// Makes a stack page whose zero-margin vertical layout lets the one pane added later fill it;
// callers add to its layout().
QWidget* slot(QWidget* parent)
{
    auto* widget = new QWidget(parent);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    return widget;
}

// Gives an empty string for a value outside the three listed tabs.
QString tabSymbol(TranscriptTab tab)
{
    switch (tab.value()) {
    case TranscriptTab::transcription: return QStringLiteral("☰");
    case TranscriptTab::keyMoments: return QStringLiteral("★");
    case TranscriptTab::askArdeno: return QStringLiteral("✦");
    }
    return {};
}

} // namespace

// m_lastTrack starts from the player's selected track, not initialTrack, so the first
// selectedAudioTrackChanged is compared with the track actually playing; without a player both
// start at initialTrack.
TranscriptPanelView::TranscriptPanelView(VideoPlayerViewModel* player, int initialTrack, WorkspaceHooks hooks, QWidget* parent)
    : QWidget(parent)
    , m_player(player)
    , m_hooks(std::move(hooks))
    , m_currentTrackIndex(initialTrack)
    , m_lastTrack(player ? player->selectedAudioTrack() : initialTrack)
{
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("TranscriptPanelView { background: rgb(31,31,31); }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* tabRow = new QWidget(this);
    tabRow->setFixedHeight(40);
    tabRow->setStyleSheet(QStringLiteral("background: rgb(38,38,38);"));
    auto* row = new QHBoxLayout(tabRow);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(0);
    // One button per tab, appended in allCases order; tabButton later looks buttons up by the
    // tab's enum value as a list index, so that order and the enum values must agree. A separator
    // follows every button except the AskArdeno one.
    for (TranscriptTab tab : TranscriptTab::allCases()) {
        auto* button = new QToolButton(tabRow);
        button->setText(tabSymbol(tab) + QStringLiteral(" ") + tab.rawValue());
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setAutoRaise(true);
        button->setToolTip(QStringLiteral("Show %1").arg(tab.rawValue()));
        connect(button, &QToolButton::clicked, this, [this, tab] { setSelectedTab(tab); });
        row->addWidget(button);
        m_tabButtons << button;
        if (tab.value() != TranscriptTab::askArdeno) {
            auto* line = new QFrame(tabRow);
            line->setFrameShape(QFrame::VLine);
            line->setFixedHeight(20);
            line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,77);"));
            row->addWidget(line);
        }
    }
    row->addStretch(1);
    auto* refresh = new QToolButton(tabRow);
    refresh->setText(QStringLiteral("⟳"));
    refresh->setAutoRaise(true);
    refresh->setToolTip(QStringLiteral("Reload this tab"));
    // Reload reruns initializeViewModels: an existing model for the same project is only moved to
    // the current track, and a new one is made otherwise.
    connect(refresh, &QToolButton::clicked, this, [this] {
        logLine(QStringLiteral("Loading transcript data"));
        initializeViewModels();
    });
    row->addWidget(refresh);
    layout->addWidget(tabRow);

    m_stack = new QStackedWidget(this);
    // The tab content keeps its least height in a shorter panel (its lower part is then cut off).
    m_stack->setMinimumHeight(qRound(WorkspaceLayout::minimumTabContentHeight));
    m_transcriptSlot = slot(m_stack);
    m_emptyState = new EmptyStateView(QStringLiteral("No project loaded"), m_transcriptSlot);
    m_transcriptSlot->layout()->addWidget(m_emptyState);
    m_keyMomentsSlot = slot(m_stack);
    // Pages are added in the order transcription, key moments, assistant, because updateTabButtons
    // selects the page by the tab's enum value.
    m_stack->addWidget(m_transcriptSlot);
    m_stack->addWidget(m_keyMomentsSlot);
    if (m_hooks.makeAssistantView)
        m_assistant = m_hooks.makeAssistantView(m_player, m_stack);
    // A missing hook or a null result leaves a centred label as the assistant page, so the stack
    // still has its third page.
    if (!m_assistant) {
        auto* label = new QLabel(QStringLiteral("The assistant is not available."), m_stack);
        label->setAlignment(Qt::AlignCenter);
        m_assistant = label;
    }
    m_stack->addWidget(m_assistant);
    layout->addWidget(m_stack, 1);
    updateTabButtons();

    if (m_player) {
        // Time is forwarded only while a transcription model exists; a model made later gets the
        // current time in initializeViewModels.
        connect(m_player, &VideoPlayerViewModel::currentTimeChanged, this, [this] {
            if (m_transcription)
                m_transcription->setCurrentTime(m_player->currentTime());
        });
        connect(m_player, &VideoPlayerViewModel::selectedAudioTrackChanged, this, &TranscriptPanelView::handleTrackChange);
        connect(m_player, &VideoPlayerViewModel::currentProjectNameChanged, this, &TranscriptPanelView::initializeViewModels);
        // Only a finished load builds models; other load-state changes are ignored.
        connect(m_player, &VideoPlayerViewModel::loadStateChanged, this, [this] {
            if (m_player->isVideoLoaded())
                initializeViewModels();
        });
    }
    // Without a project this only logs, and the empty state stays on the transcript page.
    initializeViewModels();
}

TranscriptPanelView::~TranscriptPanelView()
{
    // The pane watches the view model: it goes first.
    delete m_pane;
    m_pane = nullptr;
    // The key-moments widget sits in a slot page that Qt deletes only after the members are gone,
    // so it is deleted here, before the tab object that made it is reset.
    if (m_keyMoments)
        delete m_keyMoments->widget();
    m_keyMoments.reset();
}

QWidget* TranscriptPanelView::contentArea() const
{
    return m_stack;
}

QToolButton* TranscriptPanelView::tabButton(TranscriptTab tab) const
{
    // QList::value returns null for an index out of range.
    return m_tabButtons.value(static_cast<int>(tab.value()));
}

void TranscriptPanelView::seek(double seconds)
{
    if (m_player)
        m_player->seek(seconds);
}

void TranscriptPanelView::setSelectedTab(TranscriptTab tab)
{
    // Reselecting the current tab does nothing, so the rebuild in handleTabChange runs only on a
    // real switch.
    if (tab == m_selectedTab)
        return;
    const TranscriptTab previous = m_selectedTab;
    m_selectedTab = tab;
    updateTabButtons();
    handleTabChange(previous);
}

void TranscriptPanelView::updateTabButtons()
{
    for (TranscriptTab tab : TranscriptTab::allCases()) {
        const bool selected = tab == m_selectedTab;
        tabButton(tab)->setStyleSheet(selected ? QStringLiteral("QToolButton { color: white; background: rgba(0,122,255,38); border-radius: 6px; padding: 6px 10px; }")
                                               : QStringLiteral("QToolButton { color: gray; padding: 6px 10px; }"));
    }
    m_stack->setCurrentIndex(static_cast<int>(m_selectedTab.value()));
    // At construction this runs before any key-moments tab exists and is then skipped.
    if (m_keyMoments)
        m_keyMoments->setTabSelected(m_selectedTab.value() == TranscriptTab::keyMoments);
}

void TranscriptPanelView::handleTabChange(TranscriptTab previous)
{
    // Leaving the transcription tab resets its view model's state; the model itself is kept.
    if (previous.value() == TranscriptTab::transcription && m_transcription) {
        logLine(QStringLiteral("🔊 [TAB SWITCH] Resetting transcription state when switching from transcription tab"));
        m_transcription->resetState();
    }
    // Entering a tab whose model is not made yet makes it (the key-moments pane needs one).
    const QPointer<TranscriptPaneView> before(m_pane);
    const KeyMomentsTab* keyMomentsBefore = m_keyMoments.get();
    initializeViewModels();
    if (m_selectedTab.value() == TranscriptTab::keyMoments && m_keyMoments && m_keyMoments.get() == keyMomentsBefore) {
        m_keyMoments->rebuildPane();
        // rebuildPane may give a new widget, which is added to the slot only when the slot's
        // layout does not hold it yet.
        if (QWidget* pane = m_keyMoments->widget(); pane && m_keyMomentsSlot->layout()->indexOf(pane) < 0)
            m_keyMomentsSlot->layout()->addWidget(pane);
    }
    // The chosen tab's content is built anew: the transcript pane starts again with fresh state
    // (search, scroll, text size), its view model kept.
    if (m_selectedTab.value() == TranscriptTab::transcription && m_pane && m_pane == before) {
        delete m_pane;
        m_pane = nullptr;
        m_paneIdentity.clear();
        ensureTranscriptPane();
    }
    // The assistant's panel too, around the same chat: the conversation, a reply on its way and
    // the typed draft stay.
    if (m_selectedTab.value() == TranscriptTab::askArdeno) {
        // The fresh view is inserted at the old one's index before the old one is removed, so the
        // assistant stays at the stack index its enum value selects; the old view is deleted last,
        // after makeAnew has built from it. Any other assistant widget is left as it is.
        if (auto* previousChat = qobject_cast<ArdenoView*>(m_assistant)) {
            const int index = m_stack->indexOf(previousChat);
            ArdenoView* fresh = previousChat->makeAnew(m_stack);
            m_stack->insertWidget(index, fresh);
            m_stack->removeWidget(previousChat);
            m_assistant = fresh;
            m_stack->setCurrentWidget(fresh);
            delete previousChat;
        }
    }
}

void TranscriptPanelView::handleTrackChange()
{
    const int track = m_player->selectedAudioTrack();
    // Repeated signals for the same track are ignored.
    if (track == m_lastTrack)
        return;
    logLine(QStringLiteral("🔊 [TRACK SYNC] TranscriptPanel detected track change from %1 to %2").arg(m_lastTrack).arg(track));
    logLine(QStringLiteral("🔊 [TRACK SYNC] TranscriptPanel detected track change to %1 (index: %1)").arg(track));
    m_lastTrack = track;
    if (m_transcription) {
        logLine(QStringLiteral("🔊 [TRACK SYNC] Resetting state of previous transcription view model"));
        m_transcription->resetState();
    }
    // The track is stored under "track_bookmark_" plus the project name, only when a project is
    // open and the hook is set; the log line is written in either case.
    if (const auto name = m_player->getCurrentProjectName()) {
        const QString key = QStringLiteral("track_bookmark_") + *name;
        if (m_hooks.saveTrackBookmark)
            m_hooks.saveTrackBookmark(key, track);
        logLine(QStringLiteral("🔖 [BOOKMARK] Saved track selection: %1 for project: %2").arg(track).arg(*name));
    }
    m_currentTrackIndex = track;
    // The same models move to the track; the transcript pane starts afresh for it.
    if (m_transcription) {
        logLine(QStringLiteral("🔊 [TRACK SYNC] Updating existing TranscriptionViewModel.audioTrack to %1").arg(track));
        m_transcription->updateTrack(track);
        logLine(QStringLiteral("🔊 [TRACK VERIFICATION] TranscriptionViewModel.audioTrack is now %1").arg(m_transcription->audioTrack()));
    }
    if (m_keyMoments) {
        logLine(QStringLiteral("🔊 [TRACK SYNC] Updating existing KeyMomentsViewModel.trackID to %1").arg(track));
        m_keyMoments->updateTrack(track);
    }
    // The model's track has changed, so the pane identity differs and a new pane is made: project
    // demo moving from track 0 to 1 turns transcription-view-demo-0 into
    // transcription-view-demo-1. The initializeViewModels call after it then sees the same
    // identity and keeps that pane.
    ensureTranscriptPane();
    initializeViewModels();
}

TranscriptPaneView* TranscriptPanelView::makeTranscriptPane(const WorkspaceHooks& hooks, TranscriptionViewModel* viewModel,
                                                            std::function<void(double seconds)> seekAction, QWidget* parent)
{
    // The pane is parented to the caller's widget and uses the hooks' method-list factory.
    auto* pane = new TranscriptPaneView(viewModel, std::move(seekAction), hooks.makeMethodList, parent);
    pane->setErrorPresenter(hooks.showAlert);
    return pane;
}

void TranscriptPanelView::ensureTranscriptPane()
{
    // Without a model nothing changes, so the empty state stays visible.
    if (!m_transcription)
        return;
    const QString identity = QStringLiteral("transcription-view-%1-%2").arg(m_transcription->projectID()).arg(m_transcription->audioTrack());
    if (m_pane && identity == m_paneIdentity)
        return;
    if (m_pane)
        logLine(QStringLiteral("🔊 [TRACK SYNC] Transcript pane %1 replaced by %2").arg(m_paneIdentity, identity));
    // The old pane is deleted before the new one is made; on the first call m_pane is null and the
    // delete does nothing.
    delete m_pane;
    m_paneIdentity = identity;
    m_pane = makeTranscriptPane(m_hooks, m_transcription.get(), [this](double seconds) { seek(seconds); }, m_transcriptSlot);
    // The empty state is hidden whenever a pane is shown, and shown again only when making a model
    // fails.
    m_emptyState->hide();
    m_transcriptSlot->layout()->addWidget(m_pane);
}

void TranscriptPanelView::initializeViewModels()
{
    // No player counts as no project.
    const auto name = m_player ? m_player->getCurrentProjectName() : std::nullopt;
    if (!name || name->isEmpty()) {
        logLine(QStringLiteral("🔴 [INIT MODELS] No valid project loaded, skipping view model initialization"));
        return;
    }
    logLine(QStringLiteral("🔴 [INIT MODELS] Initializing view models for project: %1, track: %2").arg(*name).arg(m_currentTrackIndex));
    if (m_selectedTab.value() != TranscriptTab::askArdeno) {
        if (!m_player->currentVideoPath())
            logLine(QStringLiteral("🔴 [ASSET LOADER] No valid asset available"));
        else
            logLine(QStringLiteral("Asset successfully loaded with %1 audio tracks").arg(m_player->audioTrackNames().size()));
    }
    // Used for the key-moments tab; the pane gets its own seek lambda in ensureTranscriptPane.
    auto seek = [this](double seconds) { this->seek(seconds); };
    if (m_selectedTab.value() == TranscriptTab::transcription) {
        logLine(QStringLiteral("🔴 [INIT MODELS] Creating TranscriptionViewModel for project: %1, track: %2").arg(*name).arg(m_currentTrackIndex));
        // Same project: the model moves to the current track and keeps its state, and only the
        // pane may be renewed.
        if (m_transcription && m_transcription->projectID() == *name) {
            logLine(QStringLiteral("🔊 [INIT MODELS] Updating existing TranscriptionViewModel.audioTrack to %1").arg(m_currentTrackIndex));
            m_transcription->updateTrack(m_currentTrackIndex);
            ensureTranscriptPane();
            return;
        }
        // Without the factory hook the existing model and pane stay as they are.
        if (!m_hooks.makeTranscriptionViewModel)
            return;
        logLine(QStringLiteral("🔊 [INIT MODELS] Creating new TranscriptionViewModel with project: %1, track: %2").arg(*name).arg(m_currentTrackIndex));
        // The pane watches the old model, so it is deleted before m_transcription is replaced and
        // the old model destroyed.
        delete m_pane;
        m_pane = nullptr;
        m_paneIdentity.clear();
        // A project without a video path passes an empty string.
        m_transcription = m_hooks.makeTranscriptionViewModel(m_player->currentVideoPath().value_or(QString()), *name, m_currentTrackIndex);
        // The pane is already gone here, so a failed factory call brings back the empty state.
        if (!m_transcription) {
            m_emptyState->show();
            return;
        }
        // Seeds the time now, since currentTimeChanged only forwards later changes.
        m_transcription->setCurrentTime(m_player->currentTime());
        ensureTranscriptPane();
    } else if (m_selectedTab.value() == TranscriptTab::keyMoments) {
        logLine(QStringLiteral("🔴 [INIT MODELS] Creating KeyMomentsViewModel for project: %1, track: %2").arg(*name).arg(m_currentTrackIndex));
        if (m_keyMoments && m_keyMoments->projectID() == *name) {
            logLine(QStringLiteral("🔊 [INIT MODELS] Updating existing KeyMomentsViewModel.trackID to %1").arg(m_currentTrackIndex));
            m_keyMoments->updateTrack(m_currentTrackIndex);
            return;
        }
        if (!m_hooks.makeKeyMomentsTab)
            return;
        logLine(QStringLiteral("🔊 [INIT MODELS] Creating new KeyMomentsViewModel with project: %1, track: %2").arg(*name).arg(m_currentTrackIndex));
        // The old tab's widget is deleted before the assignment destroys the tab that made it.
        if (m_keyMoments)
            delete m_keyMoments->widget();
        m_keyMoments = m_hooks.makeKeyMomentsTab(*name, m_currentTrackIndex, seek, m_keyMomentsSlot);
        if (m_keyMoments) {
            m_keyMomentsSlot->layout()->addWidget(m_keyMoments->widget());
            // This branch runs only with the key-moments tab selected, so the new tab starts as on
            // screen.
            m_keyMoments->setTabSelected(true);
        }
    }
}

} // namespace zelvora
