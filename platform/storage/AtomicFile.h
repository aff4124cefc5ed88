#pragma once
// Whole-file writes that a crash or a full disk cannot leave half done: the bytes go to a
// temporary file beside the target, are flushed to disk, then renamed over the target.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Creates missing parent folders. On failure the old file is left as it was, the
// temporary file is removed, and *error (when given) says which step failed and why.
// ownerOnly creates the file with mode 0600.
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, std::string* error = nullptr,
                     bool ownerOnly = false);

// The whole file, or nothing when it is missing, not a regular file or cannot be read.
std::optional<std::string> ReadFileBytes(const std::filesystem::path& path);

}  // namespace engine
