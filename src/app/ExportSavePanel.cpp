/*
 * Runs the save dialog for exports. It starts in the folder used last in this run, then Documents,
 * then the home folder, and gives a name typed without an extension the format's own. The
 * remembered folder is process-wide state behind a mutex: startPath reads it, and choose writes it
 * through rememberFolder only after a path was accepted.
 */
#include "app/ExportSavePanel.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

namespace zelvora {

namespace {

QMutex g_folderLock;
QString g_lastFolder;

} // namespace

std::optional<QString> ExportSavePanel::choose(QWidget* parent, const QString& title, const QString& suggestedName,
                                               const QString& extension, const QString& filter)
{
    QFileDialog panel(parent, title, startPath(suggestedName), filter);
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setFileMode(QFileDialog::AnyFile);
    // The panel adds the extension itself, so its overwrite question names the file really written.
    panel.setDefaultSuffix(extension);
    panel.selectFile(startPath(suggestedName));
    // A cancelled dialog, or one accepted with no file, returns no path and leaves the remembered
    // folder as it was.
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = panel.selectedFiles().constFirst();
    if (chosen.isEmpty())
        return std::nullopt;
    // withExtension leaves a name that already has an extension unchanged, so a suffix the panel
    // added is not doubled.
    const QString path = withExtension(chosen, extension);
    rememberFolder(path);
    return path;
}

QString ExportSavePanel::startPath(const QString& suggestedName)
{
    QString folder;
    {
        QMutexLocker lock(&g_folderLock);
        folder = g_lastFolder;
    }
    // A remembered folder that no longer exists as a directory is skipped.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    return QDir(folder).filePath(suggestedName);
}

QString ExportSavePanel::withExtension(const QString& path, const QString& extension)
{
    if (path.isEmpty() || extension.isEmpty())
        return path;
    const QString name = QFileInfo(path).fileName();
    // A leading dot makes a hidden name, not an extension; a trailing one is no extension either.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // With extension "txt": "a.md" stays as it is, ".profile" becomes ".profile.txt", "notes."
    // becomes "notes.txt" and "notes" becomes "notes.txt".
    if (dot > 0 && dot < name.size() - 1)
        return path;
    if (name.endsWith(QLatin1Char('.')))
        return path + extension;
    return path + QLatin1Char('.') + extension;
}

void ExportSavePanel::rememberFolder(const QString& chosenPath)
{
    const QString folder = QFileInfo(chosenPath).absolutePath();
    QMutexLocker lock(&g_folderLock);
    g_lastFolder = folder;
}

void ExportSavePanel::forgetFolder()
{
    QMutexLocker lock(&g_folderLock);
    g_lastFolder.clear();
}

} // namespace zelvora
