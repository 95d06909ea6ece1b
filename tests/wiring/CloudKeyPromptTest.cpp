/*
 * Tests the dialog that asks for an AssemblyAI API key: its texts, layout and masked entry, the
 * key it returns for each way of closing it, and that wiring the transcription workflow makes the
 * view model's askForCloudKey open this dialog. The last test drives the modal prompt from a
 * repeating timer that fires while ask() waits.
 */
#include "support/ScriptedAlertPresenter.h"
#include "support/WaitUntil.h"
#include "wiring/CloudKeyPrompt.h"
#include "wiring/TranscriptionWorkflowWiring.h"
#include "workflow/TranscriptionViewModel.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

// Returns the labels in the order the button box lists them; it assumes the prompt has a
// QDialogButtonBox child.
QStringList buttonTexts(const CloudKeyPrompt& prompt)
{
    QStringList texts;
    for (const QAbstractButton* button : prompt.findChild<QDialogButtonBox*>()->buttons())
        texts.append(button->text());
    return texts;
}

// What the user reads: the heading and the line under it in full, a masked entry 300 wide with
// its placeholder, and "Save" as the default beside "Cancel".
TEST(CloudKeyPromptTest, ReadsInFullWithAMaskedEntryAndSaveOrCancel)
{
    // A shown 800x600 parent gives the prompt a real window to sit over before its geometry is
    // read.
    QWidget window;
    window.resize(800, 600);
    window.show();
    CloudKeyPrompt prompt(&window);
    prompt.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&prompt));

    EXPECT_EQ(prompt.heading()->text(), QStringLiteral("Enter AssemblyAI API Key"));
    EXPECT_TRUE(prompt.heading()->font().bold());
    EXPECT_EQ(prompt.informative()->text(), QStringLiteral("Please enter your AssemblyAI API key:"));
    for (const QLabel* label : {prompt.heading(), prompt.informative()}) {
        EXPECT_TRUE(label->isVisible()) << label->text().toStdString();
        // A label narrower than its size hint would show its text cut off.
        EXPECT_GE(label->width(), label->sizeHint().width()) << "cut off: " << label->text().toStdString();
    }
    EXPECT_GE(prompt.width(), prompt.sizeHint().width());

    QLineEdit* field = prompt.field();
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field->placeholderText(), QStringLiteral("API Key"));
    EXPECT_EQ(field->size(), QSize(300, 24));
    EXPECT_EQ(prompt.focusWidget(), field) << "typing does not go to the entry";

    EXPECT_EQ(buttonTexts(prompt), (QStringList{QStringLiteral("Save"), QStringLiteral("Cancel")}));
    EXPECT_TRUE(prompt.saveButton()->isDefault());
    EXPECT_EQ(prompt.findChildren<QLineEdit*>().size(), 1);

    // keyClicks sends real key events, so text() holds the typed key while displayText() shows
    // only mask characters.
    QTest::keyClicks(field, QStringLiteral("aai-secret"));
    EXPECT_EQ(field->text(), QStringLiteral("aai-secret"));
    EXPECT_FALSE(field->displayText().contains(QStringLiteral("secret"))) << "the key shows in clear";
}

// What comes back for each way of leaving the prompt. A blank entry never becomes a key: Save
// stays disabled and Return does nothing, so the prompt stays open until the user cancels.
TEST(CloudKeyPromptTest, TheTypedKeyComesBackOnlyFromSave)
{
    enum class Leave { saveButton, returnKey, cancelButton, escapeKey };
    struct Case {
        const char* label;
        QString typed;
        Leave leave;
        bool closes;
        std::optional<QString> key;
    };
    // Blanks are judged after trimming, but the key comes back untrimmed, as " aai-123 " shows; a
    // prompt that does not close returns no key.
    const Case cases[] = {
        {"save", QStringLiteral("aai-123"), Leave::saveButton, true, QStringLiteral("aai-123")},
        {"return", QStringLiteral("aai-123"), Leave::returnKey, true, QStringLiteral("aai-123")},
        {"taken as typed", QStringLiteral(" aai-123 "), Leave::saveButton, true, QStringLiteral(" aai-123 ")},
        {"cancel", QStringLiteral("aai-123"), Leave::cancelButton, true, std::nullopt},
        {"escape", QStringLiteral("aai-123"), Leave::escapeKey, true, std::nullopt},
        {"empty, save", QString(), Leave::saveButton, false, std::nullopt},
        {"blanks, save", QStringLiteral("   "), Leave::saveButton, false, std::nullopt},
        {"blanks, return", QStringLiteral("   "), Leave::returnKey, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CloudKeyPrompt prompt;
        prompt.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&prompt));
        QTest::keyClicks(prompt.field(), c.typed);
        // Save is enabled only when the trimmed text is non-empty, e.g. "   " trims to empty and
        // leaves it disabled.
        EXPECT_EQ(prompt.saveButton()->isEnabled(), !c.typed.trimmed().isEmpty());
        switch (c.leave) {
        case Leave::saveButton: QTest::mouseClick(prompt.saveButton(), Qt::LeftButton); break;
        case Leave::returnKey: QTest::keyClick(prompt.field(), Qt::Key_Return); break;
        case Leave::cancelButton: QTest::mouseClick(prompt.cancelButton(), Qt::LeftButton); break;
        case Leave::escapeKey: QTest::keyClick(prompt.field(), Qt::Key_Escape); break;
        }
        // A case that leaves the prompt open is rejected by hand, and key() must then still be
        // empty.
        EXPECT_EQ(prompt.isVisible(), !c.closes);
        if (!c.closes)
            prompt.reject();
        EXPECT_EQ(prompt.key(), c.key);
    }
}

// The transcription's key question, as wired for the window, is this prompt.
TEST(CloudKeyPromptTest, TheTranscriptionAsksThroughThePrompt)
{
    // wireTranscriptionWorkflow replaces the process-wide default dependencies; the test copies
    // askForCloudKey out and restores the saved defaults at once, so later tests see the
    // originals.
    const TranscriptionViewModel::Dependencies saved = TranscriptionViewModel::defaultDependencies();
    QWidget window;
    window.resize(800, 600);
    window.show();
    ScriptedAlertPresenter alerts;
    wireTranscriptionWorkflow(window, alerts);
    const auto ask = TranscriptionViewModel::defaultDependencies().askForCloudKey;
    TranscriptionViewModel::setDefaultDependencies(saved);
    ASSERT_TRUE(ask);

    QPointer<CloudKeyPrompt> seen;
    QStringList others;
    QTimer answer;
    // Every 20 ms the timer looks at the active modal widget: any other modal is recorded and
    // closed, and the first prompt seen gets "aai-typed" and a Save click; seen keeps a later tick
    // from typing into it again.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* prompt = qobject_cast<CloudKeyPrompt*>(modal);
        if (modal && !prompt) {
            others << QString::fromLatin1(modal->metaObject()->className());
            modal->close();
            return;
        }
        if (!prompt || seen)
            return;
        seen = prompt;
        QTest::keyClicks(prompt->field(), QStringLiteral("aai-typed"));
        QTest::mouseClick(prompt->saveButton(), Qt::LeftButton);
    });
    answer.start(20);
    // ask() returns only after the prompt closes, so the timer has to fire while it waits.
    const std::optional<QString> key = ask();
    answer.stop();
    EXPECT_EQ(key, QStringLiteral("aai-typed"));
    EXPECT_TRUE(others.isEmpty()) << others.join(QStringLiteral(", ")).toStdString();
    // The QPointer turns null when the prompt is deleted, so a non-null one means the prompt was
    // kept after answering.
    EXPECT_TRUE(seen.isNull()) << "the prompt outlives its question";
}

} // namespace
