/*
 * Table tests for ProjectNames. They cover deriving a project folder name from a video file name,
 * judging whether a name is a single safe path component, and numbering candidate names. The cases
 * pin down the edge rules: the extension text is removed wherever it appears, leading dots go, and
 * names that reduce to nothing or start with a colon fall back to the default name. Empty names,
 * dot names, slashes, a leading dot or colon, and names containing NUL are all unsafe.
 */
#include "projects/ProjectNames.h"

#include <gtest/gtest.h>

using zelvora::ProjectNames;

TEST(ProjectNamesTest, BaseNameFromVideoFileName)
{
    const struct {
        const char* fileName;
        QString expected;
    } cases[] = {
        {"Interview.mov", QStringLiteral("Interview")},
        {"clip.final.mp4", QStringLiteral("clip.final")},
        {"no_extension", QStringLiteral("no_extension")},
        // Every occurrence of the extension text goes; the leading blank stays.
        {"mp4 demo.mp4", QStringLiteral(" demo")},
        {".hidden.mp4", QStringLiteral("hidden")},
        // Names that reduce to nothing usable get the default name, never the root itself.
        {"mov.mov", ProjectNames::defaultProjectName()},
        {"..mp4", ProjectNames::defaultProjectName()},
        {"...", ProjectNames::defaultProjectName()},
        {".mp4", ProjectNames::defaultProjectName()},
        // A leading ":" makes a resource path of the folder: never a project name.
        {":Talk.mp4", ProjectNames::defaultProjectName()},
        {"Talk:2.mp4", QStringLiteral("Talk:2")},
    };
    // Each failure prints its file name, so a broken row can be found in the table.
    for (const auto& c : cases)
        EXPECT_EQ(ProjectNames::baseNameForVideo(QString::fromUtf8(c.fileName)), c.expected) << c.fileName;
}

TEST(ProjectNamesTest, OnlySinglePathComponentsAreSafe)
{
    // safe also states what validationError must do: an empty message means the name is accepted.
    const struct {
        QString name;
        bool safe;
    } cases[] = {
        {QStringLiteral("Interview"), true},
        {QStringLiteral(" demo"), true},
        {QStringLiteral("   "), true},
        {QStringLiteral("Café (2)"), true},
        {QStringLiteral("Talk: take 2"), true},
        {QStringLiteral("qrc:x"), true},
        {QString(), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("../escape"), false},
        {QStringLiteral(".hidden"), false},
        {QStringLiteral(":moved"), false},
        {QStringLiteral(":/escape"), false},
        {QStringLiteral(":"), false},
        {QStringLiteral("nul") + QChar(u'\0') + QStringLiteral("byte"), false},
    };
    for (const auto& c : cases) {
        // The rest of the name after the NUL may be cut off in the failure message, since
        // toStdString keeps it but printing may stop there.
        EXPECT_EQ(ProjectNames::isSafe(c.name), c.safe) << c.name.toStdString();
        // isSafe and validationError must agree on every row.
        EXPECT_EQ(ProjectNames::validationError(c.name).isEmpty(), c.safe);
    }
}

TEST(ProjectNamesTest, NumberedCandidates)
{
    // Index 0 returns the name unchanged; other indices append the number in parentheses after a
    // space, as the 2 case shows.
    EXPECT_EQ(ProjectNames::numberedName(QStringLiteral("Interview"), 0), QStringLiteral("Interview"));
    EXPECT_EQ(ProjectNames::numberedName(QStringLiteral("Interview"), 2), QStringLiteral("Interview (2)"));
}
