/*
 * Shows a small window-modal dialog whose Choose button runs an injected FolderChooser. A
 * non-empty result is emitted through directorySelected and the dialog accepts; any other result
 * rejects it, so the dialog closes either way. standardChooser supplies a QFileDialog limited to
 * directories.
 */
#include "settings_ui/DirectoryPickerView.h"

#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelvora {

DirectoryPickerView::FolderChooser DirectoryPickerView::standardChooser()
{
    return [](QWidget* parent) -> std::optional<QString> {
        QFileDialog dialog(parent);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        // A cancelled dialog or an empty selection both yield no folder.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        // In Directory mode the first selected entry is the chosen folder.
        return dialog.selectedFiles().constFirst();
    };
}

DirectoryPickerView::DirectoryPickerView(FolderChooser chooser, QWidget* parent)
    : QDialog(parent)
    , m_chooser(std::move(chooser))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Projects Folder"));
    setFixedSize(400, 200);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    auto* title = new QLabel(QStringLiteral("Select a directory for project storage"), this);
    title->setTextFormat(Qt::PlainText);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    m_choose = new QPushButton(QStringLiteral("Choose Directory"), this);
    m_choose->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    layout->addWidget(m_choose, 0, Qt::AlignHCenter);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
    layout->addStretch();
    connect(m_choose, &QPushButton::clicked, this, &DirectoryPickerView::selectDirectory);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void DirectoryPickerView::selectDirectory()
{
    // An empty chooser is treated like a cancelled panel.
    const std::optional<QString> folder = m_chooser ? m_chooser(this) : std::nullopt;
    if (!folder || folder->isEmpty()) {
        reject();
        return;
    }
    // The signal goes out before accept, so receivers get the path before the dialog reports it
    // finished.
    emit directorySelected(*folder);
    accept();
}

} // namespace zelvora
