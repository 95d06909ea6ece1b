/*
 * Builds the crash-report consent dialog: a title, an explanation, the lists of what reports
 * contain and leave out, a checkbox loaded from the hasConsent callback, and Cancel and Save
 * buttons. Only Save passes the checkbox to setConsent; Cancel rejects without storing anything.
 */
#include "main_window/CrashReportingConsentView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelvora {

CrashReportingConsentView::CrashReportingConsentView(Consent consent, QWidget* parent)
    : QDialog(parent)
    , m_consent(std::move(consent))
{
    setWindowTitle(QStringLiteral("Crash Reporting"));
    // Only the width is fixed; the word-wrapped explanation lets the height follow the text.
    setFixedWidth(450);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 30, 30, 30);
    layout->setSpacing(20);
    auto* title = new QLabel(QStringLiteral("Help Improve Zelvora"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* explanation = new QLabel(QStringLiteral("Zelvora can automatically send crash reports to help us identify and fix issues. "
                                                  "No personal data will be collected, only anonymous technical information."),
                                   this);
    explanation->setWordWrap(true);
    explanation->setAlignment(Qt::AlignCenter);
    layout->addWidget(explanation);

    // The inner column keeps its own 15-point spacing inside the outer 20.
    auto* contents = new QVBoxLayout;
    contents->setSpacing(15);
    auto* heading = new QLabel(QStringLiteral("Crash reports include:"), this);
    heading->setFont(bold);
    contents->addWidget(heading);
    const QString included[] = {QStringLiteral("Device model and OS version"), QStringLiteral("App version and crash stack traces"),
                                QStringLiteral("Actions performed before the crash")};
    for (const QString& item : included) {
        // The row begins with a span, so the label renders it as rich text; escaping keeps an
        // item's own characters literal.
        auto* row = new QLabel(QStringLiteral("<span style='color:#34c759'>✔</span>&nbsp; ") + item.toHtmlEscaped(), this);
        contents->addWidget(row);
    }
    auto* excluded = new QLabel(QStringLiteral("<span style='color:#ff3b30'>✖</span>&nbsp; <b>Personal information or device identifiers</b>"), this);
    contents->addWidget(excluded);
    layout->addLayout(contents);

    m_toggle = new QCheckBox(QStringLiteral("Allow anonymous crash reporting"), this);
    // An empty hasConsent callback starts the box unchecked.
    m_toggle->setChecked(m_consent.hasConsent && m_consent.hasConsent());
    layout->addWidget(m_toggle, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(15);
    buttons->addStretch();
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_save = new QPushButton(QStringLiteral("Save Preference"), this);
    // As the default button, Save answers Enter.
    m_save->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &CrashReportingConsentView::savePreference);
}

void CrashReportingConsentView::savePreference()
{
    // An empty setConsent skips storing, yet the dialog still closes as accepted, so a caller sees
    // Accepted even when nothing was saved.
    if (m_consent.setConsent)
        m_consent.setConsent(m_toggle->isChecked());
    accept();
}

} // namespace zelvora
