#include "document_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace halvet::cli {

namespace {

// The class reports only true or false; errno still holds what the failing system call said, when
// one failed.
std::string Reason(int error, std::string_view fallback) {
    return error != 0 ? std::string(std::strerror(error)) : std::string(fallback);
}

Outcome CannotRead(const std::string& file, const std::string& reason) {
    return Failure(ExitStatus::FileError, file + ": cannot read: " + reason);
}

}  // namespace

Outcome LoadDocument(Halvet& doc, const std::string& file, IfMissing ifMissing) {
    doc.Path(file);
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT && ifMissing == IfMissing::StartEmpty) {
            return Done();
        }
        return CannotRead(file, Reason(error, "cannot be found"));
    }
    if (S_ISDIR(info.st_mode)) {
        return CannotRead(file, Reason(EISDIR, ""));
    }
    // A device or a pipe could be read without end, or be written to as if it were a file.
    if (!S_ISREG(info.st_mode)) {
        return CannotRead(file, "not a regular file");
    }
    // Read refuses a 0-byte file; for the tool it is a document without lines, once it is known
    // that the user may read it: a file that cannot be read is never written.
    if (info.st_size == 0) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            return CannotRead(file, Reason(error, "cannot be opened"));
        }
        ::close(fd);
        return Done();
    }
    errno = 0;
    if (!doc.Read()) {
        const int error = errno;
        return CannotRead(file, Reason(error, "the file could not be loaded"));
    }
    return Done();
}

Outcome SaveDocument(Halvet& doc) {
    errno = 0;
    if (doc.Save()) {
        return Done();
    }
    const int error = errno;
    return Failure(ExitStatus::FileError, doc.Path() + ": cannot write: " +
                                              Reason(error, "the file could not be written"));
}

}  // namespace halvet::cli
