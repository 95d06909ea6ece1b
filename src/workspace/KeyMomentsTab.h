#pragma once

#include <QString>
#include <QWidget>

namespace zelvora {

// The key-moments tab as the transcript panel sees it: a pane bound to one project's key-moments
// view model, which the panel keeps and moves between audio tracks. The key-moments pane supplies
// the real one through the workspace's hooks.
class KeyMomentsTab {
public:
    virtual ~KeyMomentsTab() = default;
    // The pane; it belongs to its Qt parent, and the panel deletes it before this object.
    virtual QWidget* widget() = 0;
    // The project the view model was made for.
    virtual QString projectID() const = 0;
    // Moves the same view model to another track (nothing when it is already there).
    virtual void updateTrack(int track) = 0;
    // Whether the tab is on screen.
    virtual void setTabSelected(bool selected) = 0;
    // Builds the pane anew around the same view model, as a return to the tab shows it; the old
    // pane is deleted and `widget()` is the new one, under the same parent.
    virtual void rebuildPane() {}
};

} // namespace zelvora
