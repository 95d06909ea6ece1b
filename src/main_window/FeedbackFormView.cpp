/*
 * Builds the feedback dialog as two stacked pages, the form and a thank-you page. Its state lives
 * in m_isSubmitting, m_showSuccess and m_errorMessage, and refresh turns them into the visible
 * page, the enabled controls, the button label and the error line; each change goes through
 * refresh. submitFeedback validates, marks the form busy and hands the fields to the feedback
 * service, whose answer, from any thread, is queued back onto the event loop and applied by
 * finish.
 */
#include "main_window/FeedbackFormView.h"

#include "app/BusyIndicator.h"
#include "app/FeedbackService.h"
#include "app/SecondaryText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QSysInfo>
#include <QToolButton>
#include <QCoreApplication>
#include <QVBoxLayout>

namespace zelvora {

QStringList FeedbackFormView::categories()
{
    // The combo lists these in this order, and the chosen text is what is submitted.
    return {QStringLiteral("General Feedback"), QStringLiteral("Bug Report"),       QStringLiteral("Feature Request"),
            QStringLiteral("Transcription Issue"), QStringLiteral("UI/UX Feedback"), QStringLiteral("Performance Issue")};
}

QString FeedbackFormView::systemInfo(const QString& appVersion)
{
    // An empty CPU architecture reads as an unknown device; otherwise kernel type and
    // architecture, such as "linux x86_64".
    const QString device = QSysInfo::currentCpuArchitecture().isEmpty()
                               ? QStringLiteral("Unknown device")
                               : QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::currentCpuArchitecture();
    // Three lines: device, OS name with kernel version, and the app version, or "Unknown version"
    // when none was given.
    return QStringLiteral("Device: ") + device + QStringLiteral("\nOS: ") + QSysInfo::prettyProductName() + QLatin1Char(' ')
           + QSysInfo::kernelVersion() + QStringLiteral("\nApp Version: ")
           + (appVersion.isEmpty() ? QStringLiteral("Unknown version") : appVersion);
}

FeedbackFormView::FeedbackFormView(Dependencies dependencies, QWidget* parent)
    : QDialog(parent)
    , m_deps(std::move(dependencies))
{
    setWindowTitle(QStringLiteral("Send Feedback"));
    setFixedSize(550, 500);
    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Send Feedback"), this);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    title->setFont(bold);
    header->addWidget(title);
    header->addStretch();
    auto* close = new QToolButton(this);
    close->setText(QStringLiteral("✕"));
    close->setAutoRaise(true);
    close->setToolTip(QStringLiteral("Close"));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    layout->addLayout(header);

    m_pages = new QStackedWidget(this);
    m_form = new QWidget(m_pages);
    auto* form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    auto* detailsBox = new QGroupBox(QStringLiteral("Feedback Details"), m_form);
    auto* detailsColumn = new QVBoxLayout(detailsBox);
    auto* details = new QFormLayout;
    m_category = new QComboBox(detailsBox);
    m_category->addItems(categories());
    details->addRow(QStringLiteral("Category"), m_category);
    m_email = new QLineEdit(detailsBox);
    m_email->setPlaceholderText(QStringLiteral("Your Email (optional)"));
    details->addRow(QStringLiteral("Email"), m_email);
    detailsColumn->addLayout(details);
    auto* feedbackCaption = new QLabel(QStringLiteral("Your Feedback"), detailsBox);
    SecondaryText::apply(feedbackCaption);
    detailsColumn->addWidget(feedbackCaption);
    m_feedback = new QPlainTextEdit(detailsBox);
    m_feedback->setMinimumHeight(150);
    detailsColumn->addWidget(m_feedback, 1);
    m_includeInfo = new QCheckBox(QStringLiteral("Include system information"), detailsBox);
    m_includeInfo->setChecked(true);
    // The tooltip shows the same text that is sent while the box stays checked.
    m_includeInfo->setToolTip(systemInfo(m_deps.appVersion));
    detailsColumn->addWidget(m_includeInfo);
    form->addWidget(detailsBox, 1);
    m_error = new QLabel(m_form);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: #ff3b30;"));
    form->addWidget(m_error);
    m_submit = new QPushButton(QStringLiteral("Submit Feedback"), m_form);
    m_submit->setDefault(true);
    // The indicator is a child of the button and is placed by hand; no layout positions it.
    m_submitting = new BusyIndicator(14, m_submit);
    m_submitting->hide();
    form->addWidget(m_submit);
    m_pages->addWidget(m_form);

    auto* thanks = new QWidget(m_pages);
    auto* thanksLayout = new QVBoxLayout(thanks);
    thanksLayout->setSpacing(15);
    thanksLayout->addStretch();
    auto* check = new QLabel(QStringLiteral("✔"), thanks);
    check->setStyleSheet(QStringLiteral("color: #34c759; font-size: 50px;"));
    auto* thankYou = new QLabel(QStringLiteral("Thank You!"), thanks);
    thankYou->setFont(bold);
    auto* done = new QLabel(QStringLiteral("Your feedback has been submitted successfully."), thanks);
    auto* closeButton = new QPushButton(QStringLiteral("Close"), thanks);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    for (QWidget* w : {static_cast<QWidget*>(check), static_cast<QWidget*>(thankYou), static_cast<QWidget*>(done),
                       static_cast<QWidget*>(closeButton)})
        thanksLayout->addWidget(w, 0, Qt::AlignHCenter);
    thanksLayout->addStretch();
    m_pages->addWidget(thanks);
    layout->addWidget(m_pages, 1);

    // The service comes into being with the form: that is when feedback stored while offline
    // is sent again.
    if (m_deps.service)
        m_deps.service();
    // Every edit re-runs refresh, which enables Submit only while the text is not empty.
    connect(m_feedback, &QPlainTextEdit::textChanged, this, &FeedbackFormView::refresh);
    connect(m_submit, &QPushButton::clicked, this, &FeedbackFormView::submitFeedback);
    // The first pass shows the form page and hides the error line and the indicator.
    refresh();
}

void FeedbackFormView::refresh()
{
    // Index 1 is the thank-you page, added second; once it is shown, nothing here leads back to
    // the form.
    m_pages->setCurrentIndex(m_showSuccess ? 1 : 0);
    m_form->setEnabled(!m_isSubmitting);
    m_submit->setText(m_isSubmitting ? QStringLiteral("Submitting...") : QStringLiteral("Submit Feedback"));
    m_submit->setEnabled(!m_isSubmitting && !m_feedback->toPlainText().isEmpty());
    placeSubmittingIndicator();
    m_error->setText(m_errorMessage.value_or(QString()));
    // The line shows whenever a message is set, even an empty one; resetting it hides the line.
    m_error->setVisible(m_errorMessage.has_value());
}

// The indicator stands in the button's label, 5 points before its text, while the feedback is sent.
void FeedbackFormView::placeSubmittingIndicator()
{
    // Measured from the button's current label, so the busy label "Submitting..." decides the
    // place while sending.
    const int textWidth = m_submit->fontMetrics().horizontalAdvance(m_submit->text());
    const int gap = 5;
    // Example: a 200-point button, an 80-point label and a 14-point indicator give (200 - 80 - 14
    // - 5) / 2 = 50; a narrower button clamps the left edge to 0.
    const int left = (m_submit->width() - textWidth - m_submitting->width() - gap) / 2;
    m_submitting->move(qMax(0, left), (m_submit->height() - m_submitting->height()) / 2);
    m_submitting->setVisible(m_isSubmitting);
}

void FeedbackFormView::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The button's size follows the dialog's layout, so the indicator is placed again after each
    // resize.
    placeSubmittingIndicator();
}

void FeedbackFormView::submitFeedback()
{
    const QString text = m_feedback->toPlainText();
    // Checked before the busy flag: the disabled button cannot send empty text, but a direct call
    // still gets the prompt.
    if (text.isEmpty()) {
        m_errorMessage = QStringLiteral("Please enter your feedback");
        refresh();
        return;
    }
    // A second submit while one is pending, or a form without a service, does nothing.
    if (m_isSubmitting || !m_deps.service)
        return;
    m_errorMessage.reset();
    m_isSubmitting = true;
    refresh();
    // Unchecked, an empty string goes in place of the system information.
    const QString info = m_includeInfo->isChecked() ? systemInfo(m_deps.appVersion) : QString();
    // The dialog may be destroyed before the service answers; the guard drops a late outcome.
    QPointer<FeedbackFormView> self(this);
    m_deps.service().submitFeedback(m_category->currentText(), text, m_email->text(), info,
                                    [self](bool success, std::optional<QString> error) {
                                        // Any thread: the outcome is applied on the form's own turn, if it is still open.
                                        QMetaObject::invokeMethod(
                                            qApp,
                                            [self, success, error] {
                                                if (self)
                                                    self->finish(success, error);
                                            },
                                            Qt::QueuedConnection);
                                    });
}

void FeedbackFormView::finish(bool success, const std::optional<QString>& error)
{
    // Either way the form is usable again; success turns to the thank-you page, and failure keeps
    // the text and shows the service's error or a fallback.
    m_isSubmitting = false;
    if (success)
        m_showSuccess = true;
    else
        m_errorMessage = error.value_or(QStringLiteral("Unknown error occurred"));
    refresh();
}

} // namespace zelvora
