#pragma once

#include <QString>

namespace zelvora {

// Builds the paths of project folders. A project's name (its id) becomes one path component under
// the projects root, so it must be a single, plain component:
// not empty, not "." or "..", no "/" or NUL, no leading "." (hidden) and no leading ":" (Qt's file
// classes read ":name" as a resource path, whatever folder it is joined to).
// Every path built from a project id goes through `folder`.
class ProjectPath {
public:
    // Empty when the component may name a project folder, otherwise a message for the user that
    // says why not.
    static QString componentProblem(const QString& component);
    static bool isSafeComponent(const QString& component) { return componentProblem(component).isEmpty(); }

    // The project folder `root`/`projectId`, or empty when the id is not a safe component or the
    // root is empty. The result always begins with the root.
    static QString folder(const QString& root, const QString& projectId);

    // An entry found inside a folder (a listing's file name: any name without "/", hidden names
    // included), joined as plain text, so that no name is read as a resource or an absolute path.
    // Empty when the name is not one entry name.
    static QString entry(const QString& folder, const QString& entryName);
};

} // namespace zelvora
