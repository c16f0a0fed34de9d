#pragma once

// --backup: the old content of FILE kept beside it before an edit changes it.

#include <string>

namespace halvet::cli {

// Copies the file at path, as it is now, to path + suffix: into a new file of its own folder,
// flushed to disk, with the old file's permission bits, owner and group on POSIX (the group's bits
// dropped where it cannot have that group), then renamed over path + suffix, so that a link planted
// there is replaced rather than followed, and a reader of the backup sees the old copy or the new
// one, whole. A copy rather than a hard link: the save writes a file of several links in place,
// which would give a link the new content too. "" when done, else why not, in the system's words.
std::string BackUp(const std::string& path, const std::string& suffix);

}  // namespace halvet::cli
