/*
 * Handles drags for the import zone. Enter, move and drop each check the dragged data again
 * through acceptable(). setDragOver() flips the "dragOver" dynamic property, and the style sheet's
 * selector keys the dashed blue outline on it. A drop clears the outline before filesDropped
 * carries the URLs on.
 */
#include "key_moments_ui/ImportDropZone.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QStyle>

namespace zelvora {

ImportDropZone::ImportDropZone(FileCheck accepts, QWidget* parent)
    : QFrame(parent)
    , m_accepts(std::move(accepts))
{
    setObjectName(QStringLiteral("importZone"));
    setAcceptDrops(true);
    // Set at the start so the property selector has a defined false value before any drag.
    setProperty("dragOver", false);
    setStyleSheet(QStringLiteral("#importZone { background: rgba(85,85,85,51); border-radius: 12px; border: 2px solid transparent; }"
                                 "#importZone[dragOver=\"true\"] { background: rgba(0,122,255,51); border: 2px dashed #007aff; }"));
}

bool ImportDropZone::acceptable(const QMimeData* data) const
{
    // With no check function nothing is accepted; the check sees all URLs of the drag at once.
    return data && data->hasUrls() && m_accepts && m_accepts(data->urls());
}

void ImportDropZone::setDragOver(bool over)
{
    if (m_dragOver == over)
        return;
    m_dragOver = over;
    setProperty("dragOver", over);
    // Style sheets do not re-read property selectors by themselves; the unpolish/polish pair
    // applies the new dragOver value.
    style()->unpolish(this);
    style()->polish(this);
    update();
}

void ImportDropZone::dragEnterEvent(QDragEnterEvent* event)
{
    // A refused enter leaves the outline off.
    if (!acceptable(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setDragOver(true);
}

void ImportDropZone::dragMoveEvent(QDragMoveEvent* event)
{
    if (acceptable(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ImportDropZone::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDragOver(false);
    QFrame::dragLeaveEvent(event);
}

void ImportDropZone::dropEvent(QDropEvent* event)
{
    // Cleared before the check, so a refused drop also removes the outline.
    setDragOver(false);
    if (!acceptable(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit filesDropped(event->mimeData()->urls());
}

} // namespace zelvora
