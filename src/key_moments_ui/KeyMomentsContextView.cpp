/*
 * Builds the modal sheet that collects the extraction context and hands the user's choice to the
 * view model. The editor and the view model's userContext stay in step both ways. Each edit is
 * pushed with setUserContext, and a userContextChanged carrying different text is written back
 * into the editor while m_updating is set, so that write is not pushed again. A grapheme count
 * against maxContextLength sits under the editor. Skip, extract and the close button each tell the
 * view model and then finish the dialog; any close also clears the sheet flag if it is still set.
 */
#include "key_moments_ui/KeyMomentsContextView.h"

#include "key_moments_ui/KeyMomentsViewModel.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QVBoxLayout>

namespace zelvora {

namespace {

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    // Plain text, so the context and examples are never read as rich text; wrapping is on unless a
    // caller turns it off.
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

int KeyMomentsContextView::characterCount(const QString& text)
{
    // toNextBoundary returns the next grapheme boundary, or -1 at the end, so each loop turn
    // counts one visible character. Examples: "ab" counts 2, "e" plus a combining accent counts 1,
    // and "" counts 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

KeyMomentsContextView::KeyMomentsContextView(KeyMomentsViewModel* viewModel, QWidget* parent)
    : QDialog(parent)
    , m_viewModel(viewModel)
{
    setWindowTitle(tr("Add Context for Key Moments"));
    // Window-modal: it blocks only the parent window, not the whole application.
    setWindowModality(Qt::WindowModal);
    setFixedWidth(500);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    auto* header = new QHBoxLayout;
    auto* title = plainLabel(tr("Add Context for Key Moments"), this);
    title->setWordWrap(false);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    header->addWidget(title);
    header->addStretch();
    auto* close = new QToolButton(this);
    close->setText(QStringLiteral("✕"));
    close->setToolTip(tr("Close"));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &KeyMomentsContextView::closeOnly);
    header->addWidget(close);
    layout->addLayout(header);

    auto* explanation = plainLabel(tr("Adding context helps the AI better understand your content and extract more relevant key moments. "
                                      "For example, you could specify the topic, important themes, or what kinds of moments you're looking for."),
                                   this);
    explanation->setStyleSheet(QStringLiteral("color: gray;"));
    layout->addWidget(explanation);

    auto* examples = new QFrame(this);
    examples->setObjectName(QStringLiteral("examples"));
    examples->setStyleSheet(QStringLiteral("#examples { background: rgba(128,128,128,40); border-radius: 8px; }"));
    auto* examplesLayout = new QVBoxLayout(examples);
    examplesLayout->setContentsMargins(12, 12, 12, 12);
    examplesLayout->setSpacing(8);
    examplesLayout->addWidget(plainLabel(tr("Examples:"), examples));
    for (const QString& line : {tr("This is a product demo for our new software release"), tr("This is an interview about climate change policy"),
                                tr("Focus on technical explanations and key statistics")})
        examplesLayout->addWidget(plainLabel(QStringLiteral("• \"") + line + QStringLiteral("\""), examples));
    layout->addWidget(examples);

    layout->addWidget(plainLabel(tr("Your Context:"), this));
    m_editor = new QPlainTextEdit(this);
    m_editor->setMinimumHeight(100);
    // Filled before textChanged is connected below, so this first fill is not pushed back to the
    // view model. With no view model the editor starts empty.
    m_editor->setPlainText(viewModel ? viewModel->userContext() : QString());
    layout->addWidget(m_editor);

    auto* countRow = new QHBoxLayout;
    countRow->addStretch();
    m_count = plainLabel(QString(), this);
    m_count->setWordWrap(false);
    countRow->addWidget(m_count);
    layout->addLayout(countRow);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* skipButton = new QPushButton(tr("Skip"), this);
    // Keeps Skip from becoming the default when it has focus, so Return keeps meaning extract.
    skipButton->setAutoDefault(false);
    skipButton->setToolTip(tr("Extract without context (Esc)"));
    connect(skipButton, &QPushButton::clicked, this, &KeyMomentsContextView::skip);
    buttons->addWidget(skipButton);
    auto* extractButton = new QPushButton(tr("Extract Key Moments"), this);
    extractButton->setDefault(true);
    extractButton->setToolTip(tr("Extract with this context (Return)"));
    connect(extractButton, &QPushButton::clicked, this, &KeyMomentsContextView::extract);
    buttons->addWidget(extractButton);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    // Return is the extract button's key in the editor as well (elsewhere the dialog presses its
    // default button); Shift+Return still breaks the line.
    m_editor->installEventFilter(this);

    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        // While m_updating is set, the change came from the view model and is not sent back. The
        // count is refreshed in both cases.
        if (m_viewModel && !m_updating)
            m_viewModel->setUserContext(m_editor->toPlainText());
        updateCount();
    });
    if (viewModel) {
        connect(viewModel, &KeyMomentsViewModel::userContextChanged, this, [this] {
            // Compares first so that a change the editor itself caused does not reset the editor's
            // text and cursor.
            if (m_viewModel && m_editor->toPlainText() != m_viewModel->userContext()) {
                m_updating = true;
                m_editor->setPlainText(m_viewModel->userContext());
                m_updating = false;
            }
            updateCount();
        });
    }
    // Sets the initial count for the text loaded above.
    updateCount();
}

void KeyMomentsContextView::updateCount()
{
    const int count = characterCount(m_editor->toPlainText());
    // Shown as count/maximum, e.g. "12/" followed by maxContextLength.
    m_count->setText(QStringLiteral("%1/%2").arg(count).arg(KeyMomentsViewModel::maxContextLength));
    // Red only when strictly above the maximum; a count equal to it stays gray.
    m_count->setStyleSheet(count > KeyMomentsViewModel::maxContextLength ? QStringLiteral("color: red;") : QStringLiteral("color: gray;"));
}

void KeyMomentsContextView::skip()
{
    // The view model is told before accept(), so the extraction request goes out before the dialog
    // finishes.
    if (m_viewModel)
        m_viewModel->extractWithoutContext();
    accept();
}

void KeyMomentsContextView::extract()
{
    if (m_viewModel)
        m_viewModel->extractWithUserContext();
    accept();
}

void KeyMomentsContextView::closeOnly()
{
    // Clears only the sheet flag and rejects; no extraction is requested.
    if (m_viewModel)
        m_viewModel->setShowingContextSheet(false);
    reject();
}

void KeyMomentsContextView::keyPressEvent(QKeyEvent* event)
{
    // Only an unmodified Escape skips; QDialog's own Escape handling would just reject without
    // extracting.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        skip();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool KeyMomentsContextView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editor && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool returnKey = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // The keypad modifier is masked so keypad Enter counts too. Any other modifier, such as
        // Shift, falls through and the editor inserts a line break. Returning true swallows the
        // key, so no newline is added on extract.
        if (returnKey && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            extract();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void KeyMomentsContextView::closeEvent(QCloseEvent* event)
{
    // The setter is called only while the flag is still set.
    if (m_viewModel && m_viewModel->isShowingContextSheet())
        m_viewModel->setShowingContextSheet(false);
    QDialog::closeEvent(event);
}

} // namespace zelvora
