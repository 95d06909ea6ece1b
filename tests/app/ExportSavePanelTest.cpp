#include "app/ExportSavePanel.h"

#include "support/WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace zelvora;

namespace {

// Answers the next save panel by typing `name` into its file field and accepting it; records the
// folder the panel opened in.
void typeIntoNextPanel(const QString& name, QString& openedIn)
{
    QTimer::singleShot(0, [name, &openedIn] {
        zelvora::testing::waitUntil([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; });
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!panel)
            return;
        openedIn = panel->directory().absolutePath();
        // Typed into the name field, as a user does (Qt's own panel: no platform panel offscreen).
        auto* field = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!field)
            return;
        field->setText(name);
        static_cast<QDialog*>(panel)->accept();
    });
}

} // namespace

TEST(ExportSavePanelTest, ANameTypedWithoutAnExtensionGetsTheFormats)
{
    struct Case {
        const char* typed;
        const char* extension;
        const char* written;
    };
    const Case cases[] = {
        {"/x/Talk", "fcpxml", "/x/Talk.fcpxml"},
        {"/x/Talk.fcpxml", "fcpxml", "/x/Talk.fcpxml"},
        {"/x/Talk.xml", "fcpxml", "/x/Talk.xml"},       // the user's own extension is kept
        {"/x/Talk.", "txt", "/x/Talk.txt"},
        {"/x/.notes", "txt", "/x/.notes.txt"},          // a leading dot names a hidden file
        {"/x.d/Talk", "edl", "/x.d/Talk.edl"},           // a dot in a folder is no extension
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExportSavePanel::withExtension(QString::fromUtf8(c.typed), QString::fromUtf8(c.extension)),
                  QString::fromUtf8(c.written))
            << c.typed;
}

// The panel opens in Documents, then where the last export went; a bare typed name is written
// with the format's extension.
TEST(ExportSavePanelTest, OpensInDocumentsThenInTheLastExportFolder)
{
    ExportSavePanel::forgetFolder();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_TRUE(QDir().mkpath(documents));
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());

    QString openedIn;
    typeIntoNextPanel(QDir(elsewhere.path()).filePath(QStringLiteral("notes")), openedIn);
    const std::optional<QString> first =
        ExportSavePanel::choose(nullptr, QStringLiteral("Save Transcript"), QStringLiteral("Talk_transcript.txt"),
                                QStringLiteral("txt"), QStringLiteral("Plain text (*.txt)"));
    EXPECT_EQ(QDir(openedIn), QDir(documents));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->toStdString(), QDir(elsewhere.path()).filePath(QStringLiteral("notes.txt")).toStdString());

    typeIntoNextPanel(QStringLiteral("moments"), openedIn);
    const std::optional<QString> second =
        ExportSavePanel::choose(nullptr, QStringLiteral("Save Key Moments"), QStringLiteral("Talk_key_moments.edl"),
                                QStringLiteral("edl"), QStringLiteral("*.edl"));
    EXPECT_EQ(QDir(openedIn), QDir(elsewhere.path()));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->toStdString(), QDir(elsewhere.path()).filePath(QStringLiteral("moments.edl")).toStdString());
    ExportSavePanel::forgetFolder();
}
