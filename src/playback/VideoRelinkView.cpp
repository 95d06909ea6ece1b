/*
 * Builds the relink dialog's widgets and keeps them in step with a VideoRelinkModel. Each changed
 * signal from the model calls refresh, which derives visibility, texts, colours and enabled states
 * from the model's properties. Button clicks go straight to the model to pick, relink or cancel,
 * and the file picker is a replaceable function. Closing through Escape or the window's close
 * button is routed into the model's cancel, and the dialog does not close itself until the model
 * has an outcome.
 */
#include "playback/VideoRelinkView.h"

#include "app/SecondaryText.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace zelvora {

namespace {

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    // Word wrap lets long names and paths break over several lines instead of stretching the
    // dialog.
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText); // names and paths come from outside
    label->setWordWrap(true);
    return label;
}

// A path under its name: small and toned down.
void smallSecondary(QLabel* label)
{
    QFont font = label->font();
    // The size is scaled from the inherited font, so 10 pt becomes 8.5 pt.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    SecondaryText::apply(label);
}

QString colourFor(VideoRelinkModel::ValidationStatus status)
{
    // pending falls through to the red used for invalid, but refresh replaces the colour with the
    // text colour while a check runs.
    switch (status) {
    case VideoRelinkModel::ValidationStatus::valid: return QStringLiteral("#2e9d3a");
    case VideoRelinkModel::ValidationStatus::warning: return QStringLiteral("#e08600");
    case VideoRelinkModel::ValidationStatus::pending:
    case VideoRelinkModel::ValidationStatus::invalid: break;
    }
    return QStringLiteral("#d0312d");
}

QStyle::StandardPixmap pixmapFor(VideoRelinkModel::ValidationStatus status)
{
    switch (status) {
    case VideoRelinkModel::ValidationStatus::valid: return QStyle::SP_DialogApplyButton;
    case VideoRelinkModel::ValidationStatus::warning: return QStyle::SP_MessageBoxWarning;
    case VideoRelinkModel::ValidationStatus::pending:
    case VideoRelinkModel::ValidationStatus::invalid: break;
    }
    return QStyle::SP_MessageBoxCritical;
}

// The rule matches the object name "box", which both frames set, so they share the rounded grey
// background.
const char* boxStyle = "QFrame#box { background: rgba(128, 128, 128, 26); border-radius: 8px; }";

} // namespace

VideoRelinkView::VideoRelinkView(VideoRelinkModel* model, QWidget* parent, FilePicker picker)
    : QDialog(parent)
    , m_model(model)
    , m_picker(std::move(picker))
{
    if (!m_picker) {
        // The default picker returns at most one path, and an empty list when the dialog was
        // dismissed.
        m_picker = [](QWidget* owner) {
            const QString file = QFileDialog::getOpenFileName(owner, tr("Select Video File"), QString(),
                tr("Movies (*.mp4 *.m4v *.mov *.mkv *.avi *.webm);;All files (*)"));
            return file.isEmpty() ? QStringList() : QStringList{file};
        };
    }
    setWindowTitle(tr("Relink Video File"));
    // Window-modal, so only the parent window is blocked.
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(600);

    auto* title = new QLabel(tr("Relink Video File"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    title->setFont(titleFont);

    auto* projectBox = new QFrame(this);
    projectBox->setObjectName(QStringLiteral("box"));
    projectBox->setStyleSheet(QString::fromLatin1(boxStyle));
    auto* projectLayout = new QVBoxLayout(projectBox);
    projectLayout->setSpacing(8);
    auto* projectName = plainLabel(tr("Project: ") + model->project().name, projectBox);
    QFont medium = projectName->font();
    medium.setWeight(QFont::Medium);
    projectName->setFont(medium);
    auto* originalPath = plainLabel(tr("Original path: ") + model->project().videoPath, projectBox);
    smallSecondary(originalPath);
    projectLayout->addWidget(projectName);
    projectLayout->addWidget(originalPath);

    m_selectButton = new QPushButton(this);
    m_selectButton->setObjectName(QStringLiteral("box"));
    m_selectButton->setFlat(true);
    m_selectButton->setText(tr("+\nSelect Video File\nChoose a video file to replace the missing one"));
    m_selectButton->setMinimumHeight(90);
    m_selectButton->setToolTip(tr("Choose the video file's new place"));
    m_selectButton->setStyleSheet(QStringLiteral("QPushButton { background: rgba(128, 128, 128, 26); border-radius: 8px; }"));

    m_fileBox = new QFrame(this);
    m_fileBox->setObjectName(QStringLiteral("box"));
    m_fileBox->setStyleSheet(QString::fromLatin1(boxStyle));
    auto* fileRow = new QHBoxLayout(m_fileBox);
    m_fileIcon = new QLabel(m_fileBox);
    auto* fileText = new QVBoxLayout;
    m_fileName = plainLabel(QString(), m_fileBox);
    m_fileName->setFont(medium);
    m_filePath = plainLabel(QString(), m_fileBox);
    smallSecondary(m_filePath);
    fileText->addWidget(m_fileName);
    fileText->addWidget(m_filePath);
    m_checking = new QProgressBar(m_fileBox);
    m_checking->setRange(0, 0); // busy, no percentage
    m_checking->setTextVisible(false);
    m_checking->setFixedSize(80, 8);
    m_checking->setToolTip(tr("Checking the file…"));
    fileRow->addWidget(m_fileIcon);
    fileRow->addLayout(fileText, 1);
    fileRow->addWidget(m_checking, 0, Qt::AlignVCenter);

    m_message = plainLabel(QString(), this);
    m_message->setMargin(8);

    m_cancelButton = new QPushButton(tr("Cancel"), this);
    // Escape clicks Cancel, which goes to the model's cancel just like the button does.
    m_cancelButton->setShortcut(QKeySequence(Qt::Key_Escape));
    m_selectDifferent = new QPushButton(tr("Select Different File"), this);
    m_relinkButton = new QPushButton(tr("Relink Video"), this);
    m_relinkButton->setDefault(true);
    // Return relinks wherever the focus stands: a dialog's button takes Return for itself when it
    // has the focus, and the focus moves to "Cancel" when the select button hides after a pick.
    for (QPushButton* other : {m_selectButton, m_cancelButton, m_selectDifferent})
        other->setAutoDefault(false);
    m_relinkButton->setToolTip(tr("Record the selected file as this project's video (Return)"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_cancelButton);
    buttons->addStretch(1);
    buttons->addWidget(m_selectDifferent);
    buttons->addWidget(m_relinkButton);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(20);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(projectBox);
    layout->addWidget(m_selectButton);
    layout->addWidget(m_fileBox);
    layout->addWidget(m_message);
    layout->addLayout(buttons);

    connect(m_selectButton, &QPushButton::clicked, this, &VideoRelinkView::showFilePicker);
    connect(m_selectDifferent, &QPushButton::clicked, this, &VideoRelinkView::showFilePicker);
    // Cancel goes to the model rather than to the dialog; the caller closes the sheet once the
    // model has sent cancelled or succeeded.
    connect(m_cancelButton, &QPushButton::clicked, m_model, &VideoRelinkModel::cancel);
    connect(m_relinkButton, &QPushButton::clicked, this, [this] {
        // The model's own selection is relinked, so the path written is the one shown in the file
        // box.
        if (m_model->hasSelection())
            m_model->relinkVideo(m_model->selectedPath());
    });
    connect(m_model, &VideoRelinkModel::changed, this, &VideoRelinkView::refresh);
    // Called once so the first layout matches the model before any signal arrives.
    refresh();
}

void VideoRelinkView::showFilePicker()
{
    const QStringList files = m_picker(this);
    // An empty list from a closed picker reaches the model, which ignores it and keeps the current
    // selection.
    m_model->handleFileSelection(files);
}

void VideoRelinkView::reject()
{
    // Once the outcome is known the dialog closes normally; before that, Escape only asks the
    // model to cancel.
    if (m_model->hasOutcome())
        QDialog::reject();
    else
        m_model->cancel();
}

void VideoRelinkView::closeEvent(QCloseEvent* event)
{
    // cancel can settle the outcome at once, when no relink is running or one has not begun
    // writing, so hasOutcome is read again afterwards.
    if (!m_model->hasOutcome())
        m_model->cancel();
    // A relink that is writing the file keeps the sheet open until it has ended.
    event->setAccepted(m_model->hasOutcome());
}

void VideoRelinkView::refresh()
{
    const bool selected = m_model->hasSelection();
    const auto status = m_model->validationStatus();
    // Before a pick only the large select button shows; after one, the file box and "Select
    // Different File" take its place.
    m_selectButton->setVisible(!selected);
    m_fileBox->setVisible(selected);
    m_selectDifferent->setVisible(selected);
    // Choosing another file is disabled while a relink runs, because that relink has already taken
    // its path.
    m_selectDifferent->setEnabled(!m_model->isProcessing());
    m_message->setVisible(selected && !m_model->validationMessage().isEmpty());
    m_message->setText(m_model->validationMessage());
    // While the file is checked there is no verdict yet: the message reads in the plain text colour.
    const bool checking = m_model->isChecking();
    m_message->setStyleSheet(QStringLiteral("color: %1; background: rgba(128, 128, 128, 13); border-radius: 8px;")
                                 .arg(checking ? QStringLiteral("palette(window-text)") : colourFor(status)));
    m_checking->setVisible(selected && checking);
    if (selected) {
        m_fileName->setText(QFileInfo(m_model->selectedPath()).fileName());
        m_filePath->setText(m_model->selectedPath());
        // The icon gives way to the busy bar during a check, since the status is still pending
        // then.
        m_fileIcon->setVisible(!checking);
        m_fileIcon->setPixmap(style()->standardIcon(pixmapFor(status)).pixmap(24, 24));
        m_fileIcon->setProperty("symbolName", VideoRelinkModel::statusSymbol(status));
    }
    m_relinkButton->setText(m_model->isProcessing() ? tr("Processing...") : tr("Relink Video"));
    // The enabled state follows canRelink, which also turns the button off while the check or the
    // relink is still running.
    m_relinkButton->setEnabled(m_model->canRelink());
}

} // namespace zelvora
