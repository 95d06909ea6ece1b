/*
 * Forwards each export menu action to a delegate held as a plain, non-owning pointer, and does
 * nothing when no delegate is set. The delegate must therefore outlive the controller or be
 * cleared with setDelegate. The clipboard action maps to copyKeyMomentsToClipboard.
 */
#include "key_moments_ui/KeyMomentsExportController.h"

#include "key_moments_ui/KeyMomentsExportDelegate.h"

namespace zelvora {

KeyMomentsExportController::KeyMomentsExportController(KeyMomentsExportDelegate* delegate, QObject* parent)
    : QObject(parent)
    , m_delegate(delegate)
{
}

void KeyMomentsExportController::exportAsText()
{
    if (m_delegate)
        m_delegate->exportAsText();
}

void KeyMomentsExportController::exportAsFCPXML()
{
    if (m_delegate)
        m_delegate->exportAsFCPXML();
}

void KeyMomentsExportController::exportAsPremiereXML()
{
    if (m_delegate)
        m_delegate->exportAsPremiereXML();
}

void KeyMomentsExportController::exportAsDaVinciEDL()
{
    if (m_delegate)
        m_delegate->exportAsDaVinciEDL();
}

void KeyMomentsExportController::copyToClipboard()
{
    if (m_delegate)
        m_delegate->copyKeyMomentsToClipboard();
}

} // namespace zelvora
