#pragma once

#include <QString>

namespace zelvora {

// Rules for project names. A project's name is its folder's name under the projects root and the
// id by which every service finds its files, so it must be one safe path component.
class ProjectNames {
public:
    // The name a project gets when a video's file name gives no usable one.
    static QString defaultProjectName();

    // Empty when the name is usable, otherwise a message for the user saying why it is not:
    // empty, "." or "..", contains "/" or a NUL character, or begins with "." or ":" (the rules
    // of ProjectPath, which builds every project folder's path).
    static QString validationError(const QString& name);
    static bool isSafe(const QString& name) { return validationError(name).isEmpty(); }

    // The base name of a video file: the file name with every occurrence of its extension text
    // removed and "." trimmed from both ends ("clip.final.mp4" gives "clip.final"). When that is
    // not a safe name (for example "mov.mov" or "..mp4"), the default project name.
    static QString baseNameForVideo(const QString& fileName);

    // The candidate for a given attempt: the base name itself for 0, else "base (n)".
    static QString numberedName(const QString& baseName, int counter);
};

} // namespace zelvora
