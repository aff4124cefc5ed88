#pragma once
// Whole-file writes that a crash or a full disk cannot leave half done: the bytes go to a
// temporary file beside the target, are flushed to disk, then renamed over the target.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Creates missing parent folders. On failure the old file is left as it was, the
// temporary file is removed, and *error (when given) says which step failed and why.
// ownerOnly creates the file with mode 0600. A write that need not survive a power cut (a cache
// that is checked against its source when read) passes durable = false and skips the disk syncs.
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, std::string* error = nullptr,
                     bool ownerOnly = false, bool durable = true);

// The two halves of WriteFileAtomic, for a writer that replaces several files and syncs their
// folder once: StageFile puts the bytes in a temporary file beside `path` (synced to disk when
// durable) and gives its path; CommitStagedFile renames it over `path`, or removes it on failure.
// A rename is durable only once SyncFolder has synced the folder it happened in.
std::optional<std::filesystem::path> StageFile(const std::filesystem::path& path, std::string_view bytes,
                                               std::string* error = nullptr, bool ownerOnly = false,
                                               bool durable = true);
bool CommitStagedFile(const std::filesystem::path& staged, const std::filesystem::path& path,
                      std::string* error = nullptr);
// Some file systems cannot sync a folder, which is no failure.
void SyncFolder(const std::filesystem::path& folder);

// Called with the path before every disk sync this layer makes (of a file or a folder), on the
// thread that makes it: for tests that check which thread syncs, or that stand in for a slow disk
// by blocking. Empty (the default) calls nothing.
void SetSyncObserver(std::function<void(const std::filesystem::path&)> observer);

// The whole file, or nothing when it is missing, not a regular file or cannot be read. Only a
// regular file is read: a FIFO or device in its place reads as nothing instead of blocking.
std::optional<std::string> ReadFileBytes(const std::filesystem::path& path);

// A file that must stay private to the owner (a key, sealed values): read only when the path
// itself is a regular file (a symlink is not followed, so nothing outside is touched); when the
// file is open to other users its own mode is set to owner-only and *madePrivate says so.
// Nothing, with *error saying why, when it is missing, not a regular file or cannot be read.
std::optional<std::string> ReadPrivateFile(const std::filesystem::path& path, bool* madePrivate = nullptr,
                                           std::string* error = nullptr);

// Opens `path` for writing as a new regular file of mode 0600 (an older file or link there is
// removed first, and none is followed); -1 with errno set when it cannot.
int CreatePrivateFile(const std::filesystem::path& path);

// Removes what writes that were cut short (the process killed) left in `folder` and below: the
// temporary files of WriteFileAtomic whose writing process is gone, and download ".part" files.
// Returns how many were removed.
std::size_t RemoveLeftoverTemporaries(const std::filesystem::path& folder);

}  // namespace engine
