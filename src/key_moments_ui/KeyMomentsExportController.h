#pragma once

#include <QObject>

namespace zelvora {

class KeyMomentsExportDelegate;

// Carries the pane to the export menu's buttons; each action forwards to the delegate (none: the
// action does nothing). One controller per showing of the menu.
class KeyMomentsExportController : public QObject {
    Q_OBJECT
public:
    explicit KeyMomentsExportController(KeyMomentsExportDelegate* delegate, QObject* parent = nullptr);

    KeyMomentsExportDelegate* delegate() const { return m_delegate; }
    void setDelegate(KeyMomentsExportDelegate* delegate) { m_delegate = delegate; }

public slots:
    void exportAsText();
    void exportAsFCPXML();
    void exportAsPremiereXML();
    void exportAsDaVinciEDL();
    void copyToClipboard();

private:
    KeyMomentsExportDelegate* m_delegate;
};

} // namespace zelvora
