#pragma once

#include <QString>

namespace zelvora {

// Repair of a folder in which this user cannot write: gives the owner read, write and search
// rights and changes nothing else, so a folder's mode is never widened for group or others.
class FolderPermissions {
public:
    // True when the owner's rights are now complete (also when nothing had to change).
    static bool addOwnerAccess(const QString& folder, QString* error = nullptr);
};

} // namespace zelvora
