/*
 * Shows the model's name, size and description, a progress section visible only while downloading,
 * an error line and two buttons wired straight to the model's press methods. Every `changed` from
 * the model reruns `refresh`, which rewrites all the changing parts from the model's state.
 * `m_answered` is set by the model's `downloaded` and `cancelled` signals, so `reject` can tell
 * whether closing still has to cancel.
 */
#include "workspace/ModelDownloadPromptView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zelvora {

namespace {

// Plain text with word wrap, so a model name or error text is shown as given and fits the fixed
// 400-pixel width.
QLabel* plainLabel(const QString& text, QWidget* parent, const QString& style = {})
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (!style.isEmpty())
        label->setStyleSheet(style);
    return label;
}

} // namespace

ModelDownloadPromptView::ModelDownloadPromptView(ModelDownloadPromptModel* model, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
{
    setWindowTitle(tr("Required Model Not Found"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(400);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(20);
    auto* title = plainLabel(tr("Required Model Not Found"), this, QStringLiteral("font-weight: 600;"));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* message = plainLabel(tr("The transcription model '%1' is required for this operation but has not been downloaded.").arg(model->modelNameShown()), this);
    message->setAlignment(Qt::AlignCenter);
    layout->addWidget(message);

    auto* details = new QFrame(this);
    details->setObjectName(QStringLiteral("details"));
    // Alpha 26 out of 255 gives roughly a 10% gray over the dialog's background.
    details->setStyleSheet(QStringLiteral("#details { background: rgba(128,128,128,26); border-radius: 8px; }"));
    auto* detailsLayout = new QVBoxLayout(details);
    detailsLayout->setSpacing(5);
    detailsLayout->addWidget(plainLabel(tr("Model: %1").arg(model->modelNameShown()), details, QStringLiteral("font-weight: 500;")));
    detailsLayout->addWidget(plainLabel(tr("Size: %1 MB").arg(model->sizeMegabytes()), details));
    detailsLayout->addWidget(plainLabel(tr("Description: %1").arg(model->description()), details));
    layout->addWidget(details);

    m_progressSection = new QWidget(this);
    auto* progressLayout = new QVBoxLayout(m_progressSection);
    m_progressLabel = plainLabel(QString(), m_progressSection);
    m_progressLabel->setAlignment(Qt::AlignCenter);
    progressLayout->addWidget(m_progressLabel);
    m_bar = new QProgressBar(m_progressSection);
    // A range of 0 to 1000 gives the bar tenths of a percent: 42.7% sets 427.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    progressLayout->addWidget(m_bar);
    layout->addWidget(m_progressSection);

    m_error = plainLabel(QString(), this, QStringLiteral("color: red; font-size: 11px;"));
    layout->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    m_cancel = new QPushButton(tr("Cancel"), this);
    // Not auto-default, so Enter goes to the download button set as default below.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, model, &ModelDownloadPromptModel::pressCancel);
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    m_download = new QPushButton(this);
    m_download->setDefault(true);
    connect(m_download, &QPushButton::clicked, model, &ModelDownloadPromptModel::pressDownloadButton);
    buttons->addWidget(m_download);
    layout->addLayout(buttons);

    connect(model, &ModelDownloadPromptModel::changed, this, &ModelDownloadPromptView::refresh);
    // Connected before the caller's handlers, which close the prompt on an answer.
    connect(model, &ModelDownloadPromptModel::downloaded, this, [this] { m_answered = true; });
    connect(model, &ModelDownloadPromptModel::cancelled, this, [this] { m_answered = true; });
    refresh();
}

void ModelDownloadPromptView::reject()
{
    // Escape and the close box are the "Cancel" button (which cancels a running download first);
    // a prompt that has already answered only closes.
    if (!m_answered) {
        // The guard tells whether the cancel's handlers deleted the dialog. If they deleted or hid
        // it, the answer has already closed it and the base reject is skipped; `isHidden()` is
        // read only once `self` is known to be alive.
        QPointer<ModelDownloadPromptView> self(this);
        m_model->pressCancel();
        if (!self || isHidden())
            return; // the answer closed it
    }
    QDialog::reject();
}

bool ModelDownloadPromptView::progressVisible() const
{
    return !m_progressSection->isHidden();
}

void ModelDownloadPromptView::refresh()
{
    const bool downloading = m_model->isDownloading();
    // The label and bar are updated even while hidden, so they are current when the section next
    // appears.
    m_progressSection->setVisible(downloading);
    m_progressLabel->setText(tr("Downloading model... %1%").arg(m_model->progressPercent()));
    // The same guard as `progressPercent`: NaN or infinity gives 0 and values are clamped, so
    // 100.05 fills the bar to 1000.
    const double p = std::isfinite(m_model->progress()) ? std::clamp(m_model->progress(), 0.0, 100.0) : 0.0;
    m_bar->setValue(static_cast<int>(p * 10));
    m_error->setText(m_model->errorMessageText());
    // Visibility follows whether an error is set, not whether its text is empty, so an empty error
    // message still shows the line.
    m_error->setVisible(m_model->errorMessage().has_value());
    // One button both starts and cancels, so its text and colour follow the downloading state.
    m_download->setText(downloading ? tr("Cancel Download") : tr("Download Model"));
    m_download->setStyleSheet(downloading ? QStringLiteral("background: gray; color: white; border-radius: 8px; padding: 8px 12px;")
                                          : QStringLiteral("background: #0064d2; color: white; border-radius: 8px; padding: 8px 12px;"));
}

} // namespace zelvora
