/*
 * Builds the transcript pane and keeps it in step with a TranscriptionViewModel: a header of
 * controls and status lines above a stacked content area whose page is chosen by
 * TranscriptPaneRules. Every change the model signals goes through modelChanged. It compares
 * lines, status and the transcript flag with the values seen last, may start a refresh, and then
 * re-derives the toolbar and the card. Timers carry the rest: a poll that syncs with the queue
 * only while the pane is shown, a one-second clock for the running time, and single-shot delays
 * that end the formatting spinner or present an error on a later event-loop turn. The view-model
 * pointer may be null, and each handler checks it before use.
 */
#include "workspace/TranscriptPaneView.h"

#include "platform/Log.h"
#include "transcription/TranscriptionOption.h"
#include "workflow/TranscriptionViewModel.h"
#include "workspace/TranscriptLineDelegate.h"
#include "workspace/TranscriptLineListModel.h"
#include "workspace/TranscriptLineListView.h"
#include "workspace/TranscriptPaneRules.h"
#include "workspace/TranscriptSearch.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace zelvora {

namespace {

// The colours of the lines about a running transcription.
constexpr QLatin1String processingOrange("rgb(255,159,10)");
constexpr QLatin1String runningLongRed("rgb(255,69,58)");

// Plain text format keeps model-supplied strings from being read as rich text; the style sheet is
// applied only when one is given.
QLabel* plainLabel(const QString& text, QWidget* parent, const QString& style = {})
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    if (!style.isEmpty())
        label->setStyleSheet(style);
    return label;
}

// A flat gray text button, used for the header's symbol buttons and the search bar's close button.
QToolButton* symbolButton(const QString& text, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setStyleSheet(QStringLiteral("QToolButton { color: gray; font-size: 16px; }"));
    return button;
}

// A full-size card for a state of the pane. Labels take the card's width so a line wraps only
// when the pane is narrower than the text; the card scrolls in a pane too short for it rather
// than squeezing its labels under one another.
QWidget* stateCard(QWidget* parent, const QList<QWidget*>& items)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area, its viewport and the card, matched through the object name set below, are
    // all transparent so the pane's dark background shows through.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QWidget#qt_scrollarea_viewport, QWidget#qt_scrollarea_viewport > QWidget#card { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* widget = new QWidget;
    widget->setObjectName(QStringLiteral("card"));
    widget->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(24, 8, 24, 8);
    // The stretches above and below centre the items vertically when the pane is taller than the
    // card.
    layout->addStretch(1);
    for (QWidget* item : items) {
        item->setParent(widget);
        // Wrapping labels take the full width so they can wrap; spinners, the tile and
        // non-wrapping labels stay at natural width, centred.
        if (qobject_cast<QLabel*>(item) && static_cast<QLabel*>(item)->wordWrap())
            layout->addWidget(item);
        else
            layout->addWidget(item, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
    scroll->setWidget(widget);
    return scroll;
}

// The empty card's Transcribe tile: a tap target, not a button.
class TranscribeTile : public QLabel {
public:
    // Left empty, a tap does nothing.
    std::function<void()> onTap;
    // A fixed size keeps the tile from stretching in the card's layout, which centres non-label
    // items at their own width.
    explicit TranscribeTile(QWidget* parent)
        : QLabel(QStringLiteral("∿ Transcribe"), parent)
    {
        setAlignment(Qt::AlignCenter);
        setFixedSize(150, 36);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Transcribe this audio track"));
        setStyleSheet(QStringLiteral("QLabel { background: rgba(0,122,255,204); color: white; border-radius: 8px; font-size: 14px; }"
                                     "QLabel:disabled { background: rgba(0,122,255,90); color: rgba(255,255,255,140); }"));
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A release counts as a tap only for the left button and only inside the tile, so pressing
        // and dragging off cancels it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap)
            onTap();
    }
};

} // namespace

// The model's current lines, status and transcript flag seed the pane, so the first modelChanged
// call only reacts to later changes.
TranscriptPaneView::TranscriptPaneView(TranscriptionViewModel* viewModel, SeekAction seekAction,
                                       MethodListFactory methodList, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_seek(std::move(seekAction))
{
    // buildUi runs first because the timer lambdas and the seeding below use m_list and the other
    // widgets it creates.
    buildUi(std::move(methodList));
    m_poll = new QTimer(this);
    m_poll->setInterval(pollIntervalMs);
    // On each tick the view model syncs with the queue, then lines are reloaded if a transcript
    // exists but none are loaded.
    connect(m_poll, &QTimer::timeout, this, [this] {
        if (!m_viewModel)
            return;
        m_viewModel->syncWithQueue();
        reloadIfLinesMissing(true);
    });
    // The running time ticks while a transcription runs.
    m_runningClock = new QTimer(this);
    m_runningClock->setInterval(1000);
    connect(m_runningClock, &QTimer::timeout, this, &TranscriptPaneView::updateProcessingLines);
    if (m_viewModel) {
        // The values found on arrival are the baseline: no change handler runs for them.
        m_lastHasTranscript = m_viewModel->hasTranscript();
        m_lastStatus = m_viewModel->status();
        connect(m_viewModel, &TranscriptionViewModel::changed, this, &TranscriptPaneView::modelChanged);
        connect(m_viewModel, &TranscriptionViewModel::currentTimeChanged, this, [this] {
            if (m_viewModel)
                m_list->setCurrentTime(m_viewModel->currentTime());
        });
        const auto lines = m_viewModel->transcriptLines();
        for (const auto& line : lines) {
            // These copies are what modelChanged compares against; without them the first change
            // would count the existing lines as new.
            m_lastTimes << line.timestamp;
            m_lastTexts << line.text;
        }
        // Passing true starts the list at its first page, as for a new list identity.
        m_list->model()->setLines(lines, true);
        m_list->model()->setCurrentTime(m_viewModel->currentTime());
    }
    // The toolbar, card and search bar are derived once from the seeded state, and an error
    // already pending is queued for display.
    updateToolbar();
    updateCard();
    updateSearchBar();
    presentErrorIfAsked();
}

TranscriptPaneView::~TranscriptPaneView() = default;

// Tied to this pane, so the work is dropped if the pane is destroyed before the delay ends.
void TranscriptPaneView::later(int ms, std::function<void()> work)
{
    QTimer::singleShot(ms, this, std::move(work));
}

void TranscriptPaneView::buildUi(MethodListFactory methodList)
{
    // A QWidget subclass paints a style-sheet background only when asked to, and a type selector
    // would need the namespaced class name: the pane is matched by its object name.
    setObjectName(QStringLiteral("pane"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("TranscriptPaneView, QWidget#pane { background: rgb(31,31,31); }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("paneHeader"));
    header->setAttribute(Qt::WA_StyledBackground, true);
    header->setStyleSheet(QStringLiteral("QWidget#paneHeader { background: rgb(31,31,31); }"));
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(8, 8, 8, 4);
    headerLayout->setSpacing(8);
    // The small status tag: yellow on half-black, at the header's right edge.
    m_status = plainLabel(QString(), header,
                          QStringLiteral("color: rgb(255,214,10); background: rgba(0,0,0,128); border-radius: 4px;"
                                         " padding: 2px 4px; font-size: 11px;"));
    // The tag stays on one line at the header's right edge instead of wrapping like other plain
    // labels.
    m_status->setWordWrap(false);
    m_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    headerLayout->addWidget(m_status, 0, Qt::AlignRight);

    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(12);
    auto* sizeGroup = new QWidget(header);
    sizeGroup->setStyleSheet(QStringLiteral("background: rgba(128,128,128,77); border-radius: 6px; color: rgb(210,210,210); font-size: 12px;"));
    auto* sizeLayout = new QHBoxLayout(sizeGroup);
    sizeLayout->setContentsMargins(8, 4, 8, 4);
    sizeLayout->setSpacing(8);
    sizeLayout->addWidget(new QLabel(QStringLiteral("Size"), sizeGroup));
    m_sizeSlider = new QSlider(Qt::Horizontal, sizeGroup);
    m_sizeSlider->setRange(8, 15); // tenths: 0.8 to 1.5 in steps of 0.1
    m_sizeSlider->setValue(10);
    m_sizeSlider->setFixedWidth(80);
    m_sizeSlider->setToolTip(QStringLiteral("Text size of the transcript"));
    sizeLayout->addWidget(m_sizeSlider);
    m_sizeLabel = new QLabel(QStringLiteral("1.0x"), sizeGroup);
    m_sizeLabel->setFixedWidth(32);
    sizeLayout->addWidget(m_sizeLabel);
    // The slider's tenths become the scale, e.g. 13 gives 1.3; setTextScale writes back to the
    // slider only when the value differs, so this does not loop.
    connect(m_sizeSlider, &QSlider::valueChanged, this, [this](int tenths) { setTextScale(tenths / 10.0); });
    toolbar->addWidget(sizeGroup);
    toolbar->addStretch(1);
    m_refreshButton = symbolButton(QStringLiteral("⟳"), QStringLiteral("Force refresh transcript"), header);
    connect(m_refreshButton, &QToolButton::clicked, this, &TranscriptPaneView::forceRefreshTranscript);
    toolbar->addWidget(m_refreshButton);
    m_searchButton = symbolButton(QStringLiteral("Search"), QStringLiteral("Search transcript (Ctrl+F)"), header);
    // The Find key sequence triggers the button, which toggles the bar like a click.
    m_searchButton->setShortcut(QKeySequence::Find);
    connect(m_searchButton, &QToolButton::clicked, this, [this] { setShowSearchBar(!m_showSearchBar); });
    toolbar->addWidget(m_searchButton);

    m_downloadButton = new QPushButton(QStringLiteral("Download"), header);
    m_downloadButton->setToolTip(QStringLiteral("Export the transcript"));
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), header);
    m_cancelButton->setToolTip(QStringLiteral("Cancel the transcription"));
    m_checkButton = new QPushButton(QStringLiteral("Check"), header);
    m_checkButton->setFlat(true);
    // A flat button has no face of its own: its text is drawn on the dark header.
    m_checkButton->setStyleSheet(QStringLiteral("QPushButton { color: rgb(100,170,255); border: none; padding: 4px 6px; }"
                                                "QPushButton:hover { color: rgb(150,200,255); text-decoration: underline; }"));
    m_checkButton->setToolTip(QStringLiteral("Check the transcription's state now"));
    m_transcribeButton = new QPushButton(QStringLiteral("Transcribe"), header);
    m_transcribeButton->setToolTip(QStringLiteral("Transcribe this audio track"));
    m_chevron = new QToolButton(header);
    m_chevron->setArrowType(Qt::DownArrow);
    m_chevron->setToolTip(QStringLiteral("Choose the transcription method"));
    // All five controls sit in the toolbar at once; updateToolbar shows only the set that
    // transcribeControls picks.
    for (QWidget* w : {static_cast<QWidget*>(m_downloadButton), static_cast<QWidget*>(m_cancelButton),
                       static_cast<QWidget*>(m_checkButton), static_cast<QWidget*>(m_transcribeButton),
                       static_cast<QWidget*>(m_chevron)})
        toolbar->addWidget(w);
    connect(m_downloadButton, &QPushButton::clicked, this, [this] { if (m_viewModel) m_viewModel->exportTranscript(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { if (m_viewModel) m_viewModel->cancelTranscription(); });
    connect(m_checkButton, &QPushButton::clicked, this, [this] { if (m_viewModel) m_viewModel->forceCheckTranscriptionStatus(); });
    connect(m_transcribeButton, &QPushButton::clicked, this, [this] { if (m_viewModel) m_viewModel->startTranscription(); });
    connect(m_chevron, &QToolButton::clicked, this, [this] { setShowTranscriptionOptions(!m_showOptions); });
    headerLayout->addLayout(toolbar);

    // A supplied factory builds the method list; without one a combo box of every
    // TranscriptionOption stands in.
    if (methodList) {
        m_methodList = methodList(m_viewModel, header);
    } else {
        auto* choice = new QComboBox(header);
        for (TranscriptionOption option : TranscriptionOption::allCases())
            choice->addItem(option.displayName());
        choice->setToolTip(QStringLiteral("Transcription method"));
        if (m_viewModel)
            choice->setCurrentIndex(static_cast<int>(TranscriptionOption::allCases().indexOf(m_viewModel->selectedTranscriptionOption())));
        // activated fires only on user choice, so setting the index above does not write the
        // option back to the model.
        connect(choice, &QComboBox::activated, this, [this](int row) {
            if (m_viewModel)
                m_viewModel->setTranscriptionOption(TranscriptionOption::allCases().at(row));
        });
        m_methodList = choice;
    }
    // The factory may return null; the pane then has no method list, and updateToolbar skips it.
    if (m_methodList)
        headerLayout->addWidget(m_methodList);

    m_processing = new QWidget(header);
    auto* processing = new QVBoxLayout(m_processing);
    processing->setContentsMargins(0, 0, 0, 0);
    processing->setSpacing(0);
    m_processingLine = new QLabel(m_processing);
    m_processingLine->setTextFormat(Qt::PlainText);
    m_processingLine->setWordWrap(true);
    m_processingLine->setAlignment(Qt::AlignCenter);
    m_processingLine->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; padding: 4px;").arg(processingOrange));
    m_runningLine = new QLabel(m_processing);
    m_runningLine->setTextFormat(Qt::PlainText);
    m_runningLine->setAlignment(Qt::AlignCenter);
    processing->addWidget(m_processingLine);
    processing->addWidget(m_runningLine);
    headerLayout->addWidget(m_processing);

    // While a typed cloud key is saved (the keyring may wait behind its unlock prompt), the pane
    // says so and the controls that would start another transcription rest.
    m_keySaving = new QWidget(header);
    auto* keySaving = new QHBoxLayout(m_keySaving);
    keySaving->setContentsMargins(0, 2, 0, 2);
    keySaving->setSpacing(8);
    auto* keySpinner = new QProgressBar(m_keySaving);
    // A range of 0 to 0 makes the bar an indeterminate busy indicator.
    keySpinner->setRange(0, 0);
    keySpinner->setTextVisible(false);
    keySpinner->setFixedSize(80, 8);
    keySaving->addWidget(keySpinner);
    auto* keyLine = new QLabel(QStringLiteral("Saving the AssemblyAI API key…"), m_keySaving);
    keyLine->setTextFormat(Qt::PlainText);
    keyLine->setWordWrap(true);
    keyLine->setStyleSheet(QStringLiteral("color: rgb(190,190,190); font-size: 12px;"));
    keySaving->addWidget(keyLine, 1);
    // Hidden until updateToolbar sees the model saving a cloud key.
    m_keySaving->setVisible(false);
    headerLayout->addWidget(m_keySaving);

    m_searchBar = new QWidget(header);
    m_searchBar->setStyleSheet(QStringLiteral("background: rgb(38,38,38);"));
    auto* bar = new QHBoxLayout(m_searchBar);
    bar->setContentsMargins(16, 8, 16, 8);
    bar->setSpacing(10);
    m_searchField = new QLineEdit(m_searchBar);
    m_searchField->setPlaceholderText(QStringLiteral("Search transcript..."));
    m_searchField->setStyleSheet(QStringLiteral("color: white; background: rgba(128,128,128,51); border-radius: 8px; padding: 6px;"));
    // Typing, deleting included, changes only the query; the matches go with the clear button
    // alone (Qt's own clear button reports itself as an edit, so the field has one of its own).
    connect(m_searchField, &QLineEdit::textEdited, this, &TranscriptPaneView::setSearchText);
    // The trailing action is the field's own clear button; updateSearchBar shows it only while the
    // query is not empty.
    m_clearButton = m_searchField->addAction(style()->standardIcon(QStyle::SP_LineEditClearButton), QLineEdit::TrailingPosition);
    m_clearButton->setToolTip(QStringLiteral("Clear search"));
    connect(m_clearButton, &QAction::triggered, this, &TranscriptPaneView::clearSearch);
    // Return runs the search; typing alone only updates the query and the highlight.
    connect(m_searchField, &QLineEdit::returnPressed, this, &TranscriptPaneView::performSearch);
    bar->addWidget(m_searchField, 1);
    m_counter = plainLabel(QString(), m_searchBar, QStringLiteral("color: gray; font-size: 12px;"));
    bar->addWidget(m_counter);
    m_previous = new QToolButton(m_searchBar);
    m_previous->setArrowType(Qt::UpArrow);
    m_previous->setToolTip(QStringLiteral("Previous match"));
    m_next = new QToolButton(m_searchBar);
    m_next->setArrowType(Qt::DownArrow);
    m_next->setToolTip(QStringLiteral("Next match"));
    connect(m_previous, &QToolButton::clicked, this, [this] { navigateToMatch(false); });
    connect(m_next, &QToolButton::clicked, this, [this] { navigateToMatch(true); });
    bar->addWidget(m_previous);
    bar->addWidget(m_next);
    auto* close = symbolButton(QStringLiteral("✕"), QStringLiteral("Close search"), m_searchBar);
    connect(close, &QToolButton::clicked, this, &TranscriptPaneView::closeSearchBar);
    bar->addWidget(close);
    headerLayout->addWidget(m_searchBar);
    layout->addWidget(header);

    m_stack = new QStackedWidget(this);
    // The content area takes the height the header leaves, down to none: an open method list
    // shows whole and the card below gives way.
    m_stack->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    auto* spinner = new QProgressBar(this);
    spinner->setRange(0, 0);
    spinner->setFixedWidth(160);
    // The stack's pages go: preparing 0, progress 1, transcript list 2, no-transcript card 3,
    // loading 4. The page table in updateCard depends on this order.
    m_stack->addWidget(stateCard(m_stack, {plainLabel(QStringLiteral("Preparing transcript..."), this, QStringLiteral("color: gray;")), spinner}));
    // The progress card's status line, rewritten and recoloured by updateCard.
    m_progressLine = plainLabel(QString(), this, QStringLiteral("color: rgb(0,122,255);"));
    auto* progressSpinner = new QProgressBar(this);
    progressSpinner->setRange(0, 0);
    progressSpinner->setFixedWidth(160);
    m_stack->addWidget(stateCard(m_stack, {plainLabel(QStringLiteral("∿"), this, QStringLiteral("color: gray; font-size: 36px;")),
                                      plainLabel(QStringLiteral("Transcription in Progress..."), this, QStringLiteral("color: white; font-size: 18px;")),
                                      progressSpinner, m_progressLine,
                                      plainLabel(QStringLiteral("Please wait while your audio is being transcribed"), this, QStringLiteral("color: gray;"))}));
    // Row seeks go through m_seek, which may be empty.
    m_list = new TranscriptLineListView(m_stack);
    m_list->setSeekAction([this](double seconds) { if (m_seek) m_seek(seconds); });
    m_stack->addWidget(m_list);
    auto* tile = new TranscribeTile(this);
    // Without a view model the tap does nothing; otherwise it logs the track it uses and starts a
    // transcription.
    tile->onTap = [this] {
        if (!m_viewModel)
            return;
        logLine(QStringLiteral("\n\nDEBUG: 🔴🔴🔴 [TAP EVENT] EMPTY VIEW TRANSCRIBE BUTTON TAPPED!\n\n"));
        logLine(QStringLiteral("🔍 [TRACK CONSISTENCY] Initiating transcription from UI with track: %1").arg(m_viewModel->audioTrack()));
        logLine(QStringLiteral("🔍 [TRACK VERIFICATION] EMPTY VIEW button using TranscriptionViewModel track: %1").arg(m_viewModel->audioTrack()));
        logLine(QStringLiteral("🔊 [TRACK SYNC] TranscriptionViewModel.projectID: ") + m_viewModel->projectID());
        logLine(QStringLiteral("🔊 [TRACK SYNC] TranscriptionViewModel.audioTrack: %1").arg(m_viewModel->audioTrack()));
        m_viewModel->startTranscription();
    };
    m_emptyTile = tile;
    m_emptyCaption = plainLabel(QStringLiteral("Audio will be extracted automatically"), this, QStringLiteral("color: gray; font-size: 12px;"));
    m_stack->addWidget(stateCard(m_stack, {plainLabel(QStringLiteral("∿"), this, QStringLiteral("color: gray; font-size: 36px;")),
                                      plainLabel(QStringLiteral("No Transcript Available"), this, QStringLiteral("color: white; font-size: 18px;")),
                                      m_emptyTile, m_emptyCaption}));
    auto* loadingSpinner = new QProgressBar(this);
    loadingSpinner->setRange(0, 0);
    loadingSpinner->setFixedWidth(160);
    m_stack->addWidget(stateCard(m_stack, {loadingSpinner,
                                      plainLabel(QStringLiteral("Loading transcript..."), this, QStringLiteral("color: white; font-size: 18px;")),
                                      plainLabel(QStringLiteral("Please wait while the transcript is loaded"), this, QStringLiteral("color: gray; font-size: 14px;"))}));
    layout->addWidget(m_stack, 1);
}

void TranscriptPaneView::updateCard()
{
    if (!m_viewModel)
        return;
    const bool has = m_viewModel->hasTranscript();
    const bool running = m_viewModel->transcriptionInProgress();
    using C = TranscriptPaneRules::Content;
    using A = TranscriptPaneRules::TranscriptArea;
    // content decides first; only the transcript-area case asks transcriptArea, which also looks
    // at the formatting flag and whether any lines are loaded.
    switch (TranscriptPaneRules::content(has, running, m_viewModel->isLoadingTranscript())) {
    case C::transcriptArea:
        switch (TranscriptPaneRules::transcriptArea(m_isFormatting, running, has, !m_viewModel->transcriptLines().isEmpty())) {
        case A::preparing: m_card = Card::preparing; break;
        case A::progress: m_card = Card::progress; break;
        case A::lines: m_card = Card::lines; break;
        case A::emptyView: m_card = Card::emptyView; break;
        }
        break;
    case C::loadingCard: m_card = Card::loading; break;
    case C::emptyCard: m_card = Card::emptyCard; break;
    }
    // Indexed by the Card value, so adding or reordering Card values needs this table changed too.
    // Two entries lead to page 3, the no-transcript card.
    const int page[] = {0, 1, 2, 3, 4, 3};
    m_stack->setCurrentIndex(page[static_cast<int>(m_card)]);
    // The status line is written on every update, even when the progress page is not the current
    // one.
    const auto line = TranscriptPaneRules::statusLine(m_viewModel->status());
    m_progressLine->setText(line.text);
    m_progressLine->setStyleSheet(line.isError ? QStringLiteral("color: red;") : QStringLiteral("color: rgb(0,122,255);"));
    // When the transcript area has a transcript but no lines, page 3 shows with the tile and
    // caption hidden, leaving only the icon and heading.
    m_emptyTile->setVisible(!has);
    // The caption shows only while no transcript exists and the audio has not yet been extracted.
    m_emptyCaption->setVisible(!has && !m_viewModel->isAudioExtracted());
    m_status->setText(QStringLiteral("Project: %1 | Transcript: %2").arg(m_viewModel->projectID(), has ? QStringLiteral("Yes") : QStringLiteral("No")));
}

void TranscriptPaneView::updateToolbar()
{
    // Without a view model the pane counts as having no transcript and no job, so Transcribe and
    // its chevron show.
    const bool has = m_viewModel && m_viewModel->hasTranscript();
    const bool running = m_viewModel && m_viewModel->transcriptionInProgress();
    using B = TranscriptPaneRules::TranscribeControls;
    const B controls = TranscriptPaneRules::transcribeControls(has, running);
    m_downloadButton->setVisible(controls == B::download);
    m_cancelButton->setVisible(controls == B::cancelAndCheck);
    m_checkButton->setVisible(controls == B::cancelAndCheck);
    m_transcribeButton->setVisible(controls == B::transcribeWithChevron);
    m_chevron->setVisible(controls == B::transcribeWithChevron);
    // The arrow points up while the method list is asked for.
    m_chevron->setArrowType(m_showOptions ? Qt::UpArrow : Qt::DownArrow);
    if (m_methodList)
        m_methodList->setVisible(TranscriptPaneRules::showsMethodList(m_showOptions, has, running));
    const bool savingKey = m_viewModel && m_viewModel->isSavingCloudKey();
    m_keySaving->setVisible(savingKey);
    // While a key is saved, every control that could start another transcription is disabled. A
    // null method list is skipped.
    for (QWidget* control : {static_cast<QWidget*>(m_transcribeButton), static_cast<QWidget*>(m_chevron), m_methodList, m_emptyTile}) {
        if (control)
            control->setEnabled(!savingKey);
    }
    // Updated last, so the processing lines and the running clock follow every toolbar update.
    updateProcessingLines();
}

void TranscriptPaneView::updateProcessingLines()
{
    const bool running = m_viewModel && m_viewModel->transcriptionInProgress();
    // With no job running the lines hide and the clock stops, so the clock never ticks for an idle
    // pane.
    m_processing->setVisible(running);
    if (!running) {
        m_runningClock->stop();
        return;
    }
    m_processingLine->setText(QStringLiteral("Processing: ") + TranscriptPaneRules::statusDescription(m_viewModel->status()));
    const std::optional<QString> elapsed = m_viewModel->elapsedTimeText();
    // The model may have no elapsed time yet; the running line then hides and keeps its last text.
    m_runningLine->setVisible(elapsed.has_value());
    if (elapsed) {
        m_runningLine->setText(QStringLiteral("Running for: ") + *elapsed);
        m_runningLine->setProperty("runningLong", m_viewModel->isRunningLong());
        // The line turns red once the model reports that the job is running long, and orange
        // otherwise.
        m_runningLine->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; padding: 0px 4px;")
                                         .arg(m_viewModel->isRunningLong() ? runningLongRed : processingOrange));
    }
    // The clock starts only when it is stopped, because restarting an active timer would reset its
    // one-second phase on every update.
    if (!m_runningClock->isActive())
        m_runningClock->start();
}

void TranscriptPaneView::presentErrorIfAsked()
{
    // m_errorQueued keeps several changes in one turn from queuing more than one alert.
    if (!m_viewModel || !m_viewModel->showError() || m_errorQueued)
        return;
    // Shown on a later turn, never from inside the view model's change.
    m_errorQueued = true;
    later(0, [this] {
        m_errorQueued = false;
        // The state is checked again on the later turn, since the error may already be dismissed
        // by then. Without a presenter nothing shows and the error stays raised.
        if (!m_viewModel || !m_viewModel->showError() || !m_presentError)
            return;
        const QString message = m_viewModel->transcriptionError();
        logLine(QStringLiteral("🔍 [UI DEBUG] Showing transcription error: ") + message);
        // The alert runs its own loop: the pane or the view model may be gone when it returns.
        const QPointer<TranscriptionViewModel> viewModel = m_viewModel;
        // A local copy keeps the presenter's function object alive for the call even if the pane
        // goes away while the alert is open.
        const ErrorPresenter present = m_presentError;
        present(QStringLiteral("Transcription Error"), message);
        // The alert is closed: the flag goes back, as a sheet's does when it closes.
        if (viewModel)
            viewModel->dismissError();
    });
}

void TranscriptPaneView::updateSearchBar()
{
    m_searchBar->setVisible(m_showSearchBar);
    // The field is written only when it differs, so typing keeps its cursor. setText does not emit
    // textEdited, so no loop follows.
    if (m_searchField->text() != m_searchText)
        m_searchField->setText(m_searchText);
    m_clearButton->setVisible(!m_searchText.isEmpty());
    const bool hits = !m_matches.isEmpty();
    m_counter->setVisible(hits);
    m_previous->setVisible(hits);
    m_next->setVisible(hits);
    if (hits)
        m_counter->setText(QStringLiteral("%1 of %2").arg(m_currentMatch + 1).arg(m_matches.size()));
    // The delegate highlights the query in each row; the model gets the query, the match rows and
    // the current match.
    m_list->delegate()->setSearchText(m_searchText);
    m_list->model()->setSearch(m_searchText, m_matches, m_currentMatch);
}

void TranscriptPaneView::modelChanged()
{
    if (!m_viewModel)
        return;
    // Only the timestamps and texts are compared, not the line objects, so a change in any other
    // field of a line does not count.
    const auto lines = m_viewModel->transcriptLines();
    QList<double> times;
    QStringList texts;
    for (const auto& line : lines) {
        times << line.timestamp;
        texts << line.text;
    }
    if (times != m_lastTimes || texts != m_lastTexts) {
        m_lastTimes = times;
        m_lastTexts = texts;
        logLine(QStringLiteral("🔍 [UI DEBUG] transcriptLines changed, updating formatting state"));
        // The same list identity keeps its loaded pages; a new list starts at its first page.
        m_list->model()->setLines(lines, false);
        if (m_list->model()->paging().visibleCount() == 0)
            m_list->model()->setLines(lines, true);
        m_list->model()->setCurrentTime(m_viewModel->currentTime());
        // New lines end the formatting spinner before its timer does.
        setFormatting(false);
    }
    const auto status = m_viewModel->status();
    // Compared only with ==, through its negation.
    if (!(status == m_lastStatus)) {
        m_lastStatus = status;
        logLine(QStringLiteral("🔍 [UI DEBUG] ModernTranscriptionView detected status change: ")
                + TranscriptPaneRules::statusDescription(status));
        if (status.kind() == TranscriptionTypes::TranscriptionStatus::Kind::Completed) {
            // Only a completion can refresh, and only when it is not the project and track already
            // shown with lines.
            if (TranscriptPaneRules::statusChangeNeedsRefresh(status, !lines.isEmpty(), m_viewModel->projectID(), m_viewModel->audioTrack())) {
                logLine(QStringLiteral("🔍 [UI DEBUG] Transcript needs refresh, loading data"));
                refreshTranscript();
            } else {
                logLine(QStringLiteral("🔍 [UI DEBUG] Transcript already loaded, skipping redundant refresh"));
            }
        }
    }
    // A flip of the transcript flag in either direction refreshes.
    if (m_viewModel->hasTranscript() != m_lastHasTranscript) {
        m_lastHasTranscript = m_viewModel->hasTranscript();
        logLine(QStringLiteral("🔍 [UI DEBUG] hasTranscript changed to: ") + (m_lastHasTranscript ? QStringLiteral("true") : QStringLiteral("false")));
        refreshTranscript();
    }
    // These updates run on every change, whether or not anything above differed.
    updateToolbar();
    updateCard();
    presentErrorIfAsked();
}

void TranscriptPaneView::setFormatting(bool formatting)
{
    m_isFormatting = formatting;
    updateCard();
}

void TranscriptPaneView::refreshTranscript()
{
    if (!m_viewModel)
        return;
    logLine(QStringLiteral("🔍 [UI DEBUG] Refreshing transcript for project: ") + m_viewModel->projectID());
    // The spinner shows at once and ends after refreshSpinnerMs, whether or not the model has
    // finished; lines arriving sooner end it earlier through modelChanged.
    setFormatting(true);
    m_viewModel->refreshTranscript();
    later(refreshSpinnerMs, [this] { setFormatting(false); });
}

void TranscriptPaneView::forceRefreshTranscript()
{
    logLine(QStringLiteral("🔄 [FORCE REFRESH] User initiated force refresh"));
    ++m_forceRefreshCounter;
    // A new list identity: the first page again.
    if (m_viewModel)
        m_list->model()->setLines(m_viewModel->transcriptLines(), true);
    setFormatting(true);
    if (m_viewModel)
        m_viewModel->forceRefresh();
    later(forceRefreshSpinnerMs, [this] { setFormatting(false); });
}

void TranscriptPaneView::reloadIfLinesMissing(bool fromTimer)
{
    // Acts only when the model reports a transcript while its lines are empty; otherwise it does
    // nothing.
    if (!m_viewModel || !m_viewModel->hasTranscript() || !m_viewModel->transcriptLines().isEmpty())
        return;
    logLine(fromTimer ? QStringLiteral("🔍 [UI DEBUG] Timer check: Found transcript in database but lines are empty, forcing reload")
                      : QStringLiteral("🔍 [UI DEBUG] Found transcript in database but lines are empty, forcing reload"));
    m_viewModel->loadTranscript();
}

void TranscriptPaneView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_viewModel)
        return;
    logLine(QStringLiteral("🔍 [UI DEBUG] Transcript pane appeared for project: ") + m_viewModel->projectID());
    // On every appearance the pane refreshes, syncs with the queue, checks for a failed job and
    // then, after linesCheckDelayMs, checks for missing lines. Polling starts last and runs until
    // the pane is hidden.
    refreshTranscript();
    m_viewModel->syncWithQueue();
    // A failed job of this track is brought up at every appearance, whenever it failed.
    m_viewModel->checkForFailedJob();
    later(linesCheckDelayMs, [this] { reloadIfLinesMissing(false); });
    m_poll->start();
}

void TranscriptPaneView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Polling stops while the pane is hidden; the running clock is left to updateProcessingLines.
    m_poll->stop();
}

void TranscriptPaneView::setSearchText(const QString& text)
{
    // Only the query changes; the matches stay until the next search or a clear.
    m_searchText = text;
    updateSearchBar();
}

void TranscriptPaneView::setTextScale(double scale)
{
    // The scale is rounded to tenths and held to the slider's range: 1.26 gives 1.3, 2.0 gives
    // 1.5, and the label reads "1.3x".
    m_textScale = std::clamp(std::round(scale * 10.0) / 10.0, 0.8, 1.5);
    m_sizeLabel->setText(QString::asprintf("%.1fx", m_textScale));
    if (m_sizeSlider->value() != qRound(m_textScale * 10))
        m_sizeSlider->setValue(qRound(m_textScale * 10));
    m_list->setTextScale(m_textScale);
}

void TranscriptPaneView::setShowSearchBar(bool show)
{
    m_showSearchBar = show;
    updateSearchBar();
    // The field takes focus so typing can start at once.
    if (show)
        m_searchField->setFocus();
}

void TranscriptPaneView::setShowTranscriptionOptions(bool show)
{
    m_showOptions = show;
    updateToolbar();
}

void TranscriptPaneView::performSearch()
{
    // Each search starts over at the first match; an empty query or a missing model leaves no
    // matches.
    m_matches.clear();
    m_currentMatch = 0;
    if (!m_searchText.isEmpty() && m_viewModel) {
        QStringList texts;
        for (const auto& line : m_viewModel->transcriptLines())
            texts << line.text;
        m_matches = TranscriptSearch::findMatches(texts, m_searchText);
    }
    updateSearchBar();
    // The first match is scrolled to, and playback seeks to its time.
    if (!m_matches.isEmpty())
        scrollToMatch(m_matches.first());
}

void TranscriptPaneView::navigateToMatch(bool forward)
{
    if (m_matches.isEmpty())
        return;
    // TranscriptSearch::step picks the next index from the current one, the match count and the
    // direction.
    m_currentMatch = TranscriptSearch::step(m_currentMatch, static_cast<int>(m_matches.size()), forward);
    updateSearchBar();
    scrollToMatch(m_matches[m_currentMatch]);
}

void TranscriptPaneView::scrollToMatch(int lineIndex)
{
    if (!m_viewModel)
        return;
    const auto lines = m_viewModel->transcriptLines();
    // The matches come from an earlier search, so an index past the current lines is ignored.
    if (lineIndex < 0 || lineIndex >= lines.size())
        return;
    m_list->scrollToLine(lineIndex);
    if (m_seek)
        m_seek(lines[lineIndex].timestamp);
}

// Clearing keeps the bar open; closing it also hides the bar.
void TranscriptPaneView::clearSearch()
{
    m_searchText.clear();
    m_matches.clear();
    updateSearchBar();
}

void TranscriptPaneView::closeSearchBar()
{
    m_showSearchBar = false;
    m_searchText.clear();
    m_matches.clear();
    updateSearchBar();
}

} // namespace zelvora
