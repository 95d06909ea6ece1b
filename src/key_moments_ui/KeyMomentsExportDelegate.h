#pragma once

namespace zelvora {

// What the export menu's controller asks of the pane: one operation per export choice.
class KeyMomentsExportDelegate {
public:
    virtual ~KeyMomentsExportDelegate() = default;
    virtual void exportAsText() = 0;
    virtual void exportAsFCPXML() = 0;
    virtual void exportAsPremiereXML() = 0;
    virtual void exportAsDaVinciEDL() = 0;
    virtual void copyKeyMomentsToClipboard() = 0;
};

} // namespace zelvora
