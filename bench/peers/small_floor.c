/* The floors of the tool on a small file, linked statically so that no loader runs:
 *
 *   halvet-peer-small-floor get FILE SECTION KEY        prints the value of the last KEY of SECTION
 *   halvet-peer-small-floor set FILE SECTION KEY VALUE  sets it (or adds it at the section's end)
 *
 * get opens, reads and scans the file once. set also holds flock on it while it writes the edited
 * bytes durably, with the calls of Halvet's Save on Linux: O_TMPFILE in the file's folder, its
 * mode, fallocate, write in blocks of 1 MiB, fsync, linkat, renameat over the file, fsync of the
 * folder. A line is "[name]" (a header) or "name=value"; anything else is passed over. */

#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kWriteBlock = 1 << 20 };

struct Found {
    size_t lineStart;  /* of the last KEY line of SECTION, or SIZE_MAX */
    size_t valueStart; /* its value's first byte */
    size_t valueEnd;   /* one past its value's last byte (before CR LF) */
    size_t sectionEnd; /* one past the last line of SECTION, or SIZE_MAX */
};

static size_t ContentEnd(const char* data, size_t start, size_t end) {
    if (end > start && data[end - 1] == '\r') {
        --end;
    }
    return end;
}

static struct Found Scan(const char* data, size_t size, const char* section, const char* key) {
    const size_t sectionLength = strlen(section);
    const size_t keyLength = strlen(key);
    struct Found found = {SIZE_MAX, 0, 0, SIZE_MAX};
    int inside = 0;
    size_t pos = 0;
    while (pos < size) {
        const char* lf = memchr(data + pos, '\n', size - pos);
        const size_t next = lf == NULL ? size : (size_t)(lf - data) + 1;
        const size_t end = ContentEnd(data, pos, lf == NULL ? size : next - 1);
        const char* line = data + pos;
        const size_t length = end - pos;
        if (length >= 2 && line[0] == '[' && line[length - 1] == ']') {
            inside = length - 2 == sectionLength && memcmp(line + 1, section, sectionLength) == 0;
        } else if (inside && length > keyLength && line[keyLength] == '=' &&
                   memcmp(line, key, keyLength) == 0) {
            found.lineStart = pos;
            found.valueStart = pos + keyLength + 1;
            found.valueEnd = end;
        }
        if (inside) {
            found.sectionEnd = next;
        }
        pos = next;
    }
    return found;
}

static int ReadAll(int fd, char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t got = read(fd, data + done, size - done);
        if (got <= 0) {
            return 0;
        }
        done += (size_t)got;
    }
    return 1;
}

static int WriteAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const size_t want = size - done < kWriteBlock ? size - done : kWriteBlock;
        const ssize_t put = write(fd, data + done, want);
        if (put <= 0) {
            return 0;
        }
        done += (size_t)put;
    }
    return 1;
}

/* The durable replacement of path by the parts, in the order a crash-safe save needs. */
static int Replace(const char* path, mode_t mode, const char* const* parts, const size_t* sizes,
                   int count) {
    const char* slash = strrchr(path, '/');
    char folderPath[4096];
    const char* name = slash == NULL ? path : slash + 1;
    if (slash == NULL) {
        strcpy(folderPath, ".");
    } else {
        const size_t length = (size_t)(slash - path) + 1;
        if (length >= sizeof folderPath) {
            return 0;
        }
        memcpy(folderPath, path, length);
        folderPath[length] = '\0';
    }
    const int folder = open(folderPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return 0;
    }
    size_t total = 0;
    for (int i = 0; i < count; ++i) {
        total += sizes[i];
    }
    const int out = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (out < 0 || fchmod(out, mode & 07777) != 0 ||
        fallocate(out, FALLOC_FL_KEEP_SIZE, 0, (off_t)total) != 0) {
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        if (!WriteAll(out, parts[i], sizes[i])) {
            return 0;
        }
    }
    if (fsync(out) != 0) {
        return 0;
    }
    char temporary[4200];
    char byDescriptor[64];
    (void)snprintf(temporary, sizeof temporary, ".%s.floor-%ld", name, (long)getpid());
    (void)snprintf(byDescriptor, sizeof byDescriptor, "/proc/self/fd/%d", out);
    if (linkat(AT_FDCWD, byDescriptor, folder, temporary, AT_SYMLINK_FOLLOW) != 0 ||
        renameat(folder, temporary, folder, name) != 0) {
        return 0;
    }
    return close(out) == 0 && fsync(folder) == 0 && close(folder) == 0;
}

int main(int argc, char** argv) {
    const int get = argc == 5 && strcmp(argv[1], "get") == 0;
    const int set = argc == 6 && strcmp(argv[1], "set") == 0;
    if (!get && !set) {
        (void)fputs(
            "usage: halvet-peer-small-floor get FILE SECTION KEY | set FILE SECTION KEY VALUE\n",
            stderr);
        return 2;
    }
    const char* const path = argv[2];
    const int fd = open(path, (get ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || (set && flock(fd, LOCK_EX) != 0) || fstat(fd, &info) != 0) {
        perror(path);
        return 3;
    }
    const size_t size = (size_t)info.st_size;
    char* const data = malloc(size + 1);
    if (data == NULL || !ReadAll(fd, data, size)) {
        perror(path);
        return 3;
    }
    const struct Found found = Scan(data, size, argv[3], argv[4]);
    if (get) {
        if (found.lineStart == SIZE_MAX) {
            return 1;
        }
        (void)fwrite(data + found.valueStart, 1, found.valueEnd - found.valueStart, stdout);
        (void)fputc('\n', stdout);
        return 0;
    }
    if (found.sectionEnd == SIZE_MAX) {
        (void)fprintf(stderr, "%s: no section %s\n", path, argv[3]);
        return 1;
    }
    /* The bytes before the value (or the section's end), the new line or value, the bytes after. */
    const size_t cut = found.lineStart == SIZE_MAX ? found.sectionEnd : found.valueStart;
    const size_t resume = found.lineStart == SIZE_MAX ? found.sectionEnd : found.valueEnd;
    char added[4096];
    size_t addedSize = 0;
    if (found.lineStart == SIZE_MAX) {
        const int written = snprintf(added, sizeof added, "%s=%s\r\n", argv[4], argv[5]);
        addedSize = written < 0 ? 0 : (size_t)written;
    } else {
        addedSize = strlen(argv[5]);
        if (addedSize >= sizeof added) {
            return 2;
        }
        memcpy(added, argv[5], addedSize);
    }
    const char* const parts[] = {data, added, data + resume};
    const size_t sizes[] = {cut, addedSize, size - resume};
    if (!Replace(path, info.st_mode, parts, sizes, 3)) {
        perror(path);
        return 3;
    }
    return close(fd) == 0 ? 0 : 3;
}
