#pragma once
// Files that hold the user's data (settings, dictated texts, usage figures, crash records) are readable by the
// user alone: their folders are created with mode 0700 and the files with mode 0600.

#include <QFileDevice>
#include <QString>

namespace sorvane::platform {

inline constexpr QFileDevice::Permissions kPrivateFilePermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
inline constexpr unsigned kPrivateFileMode = 0600;
inline constexpr unsigned kPrivateFolderMode = 0700;

// Creates `folder` and every missing parent with mode 0700. An existing `folder` of this user that others may
// read is narrowed to 0700 (a folder made by an earlier build with 0755); parents that exist are left alone.
// False with a description in `error` when the folder cannot be made.
bool makePrivateFolder(const QString& folder, QString* error = nullptr);

}  // namespace sorvane::platform
