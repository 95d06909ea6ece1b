/*
 * Lays out the console screen: a header with a title, the console's status message, the extraction
 * test button and the logging check box, then a pane supplied by the caller or a disabled note.
 * The button and check box drive the console, and its two change signals update the label and the
 * box. Showing the widget subscribes the console, and a non-spontaneous hide unsubscribes it, with
 * m_listening keeping the two in step.
 */
#include "diagnostics/TranscriptionTestView.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelvora {

TranscriptionTestView::TranscriptionTestView(TranscriptionTestConsole::Dependencies dependencies, PaneFactory makePane,
                                             QWidget* parent)
    : QWidget(parent)
    , m_console(std::move(dependencies))
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);

    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("consoleHeader"));
    header->setStyleSheet(QStringLiteral("#consoleHeader { background: rgba(128, 128, 128, 51); border-radius: 8px; }"));
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("Transcription Test Console"), header);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.4);
    title->setFont(font);
    headerLayout->addWidget(title, 0, Qt::AlignHCenter);

    m_status = new QLabel(header);
    m_status->setTextFormat(Qt::PlainText); // service texts are shown as they are
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->setStyleSheet(QStringLiteral("QLabel { color: #ffd60a; font-size: 14px; padding: 8px; "
                                           "background: rgba(0, 0, 0, 160); border-radius: 6px; }"));
    headerLayout->addWidget(m_status);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 8, 0, 8);
    row->addStretch();
    // When the theme has no such icon, the button shows its text alone.
    m_test = new QPushButton(QIcon::fromTheme(QStringLiteral("audio-x-generic")), QStringLiteral("Test Audio Extraction"), header);
    m_test->setToolTip(QStringLiteral("Extract the selected audio track of the project's video (Ctrl+E)"));
    m_test->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
    m_test->setStyleSheet(QStringLiteral("QPushButton { background: #0064d2; color: white; padding: 8px 12px; border-radius: 6px; }"
                                         "QPushButton:pressed { background: #0060df; }"));
    row->addWidget(m_test);
    m_logging = new QCheckBox(QStringLiteral("Enable Logging"), header);
    m_logging->setToolTip(QStringLiteral("Write every extraction and transcription status to standard output"));
    row->addWidget(m_logging);
    row->addStretch();
    headerLayout->addLayout(row);
    layout->addWidget(header);

    // A factory that is absent or returns null gives the disabled note instead. The pane gets
    // stretch 1, so it takes the height left below the header.
    QWidget* pane = makePane ? makePane(this) : nullptr;
    if (!pane) {
        auto* note = new QLabel(QStringLiteral("The project's transcript is not available here."), this);
        note->setAlignment(Qt::AlignCenter);
        note->setEnabled(false);
        pane = note;
    }
    layout->addWidget(pane, 1);

    connect(m_test, &QPushButton::clicked, &m_console, &TranscriptionTestConsole::testAudioExtraction);
    connect(m_logging, &QCheckBox::toggled, &m_console, &TranscriptionTestConsole::setLogging);
    connect(&m_console, &TranscriptionTestConsole::statusMessageChanged, this, [this] { m_status->setText(m_console.statusMessage()); });
    connect(&m_console, &TranscriptionTestConsole::isLoggingChanged, this, [this] { m_logging->setChecked(m_console.isLogging()); });
    // The console set its values before these connections existed, so the label and the box are
    // filled once here. The initial setChecked(true) emits toggled, which setLogging ignores as
    // unchanged.
    m_status->setText(m_console.statusMessage());
    m_logging->setChecked(m_console.isLogging());
}

void TranscriptionTestView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A show after a spontaneous hide, e.g. restoring a minimised window, finds m_listening still
    // set and does not subscribe a second time, which would double every line.
    if (m_listening)
        return;
    m_listening = true;
    m_console.appear();
}

void TranscriptionTestView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A minimised window hides its widgets too; only a real hide ends the subscriptions.
    if (event->spontaneous() || !m_listening)
        return;
    // A later show calls appear again, with fresh subscriptions under the new generation.
    m_listening = false;
    m_console.disappear();
}

} // namespace zelvora
