// The system calls the simulated drive makes for itself. They go to the
// kernel directly: the library replaces open, stat and the rest for the whole
// program, so its own file work must not pass through its replacements (nor
// through a sanitizer's wrappers of them).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

inline int simSysOpen(const char* path, int flags, mode_t mode = 0)
{
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags | O_CLOEXEC, mode));
}

inline void simSysClose(int fd)
{
    int saved = errno;
    syscall(SYS_close, fd);
    errno = saved;
}

inline bool simSysStat(const char* path, struct stat* out)
{
    return syscall(SYS_newfstatat, AT_FDCWD, path, out, 0) == 0;
}

inline bool simSysFstat(int fd, struct stat* out)
{
    return syscall(SYS_fstat, fd, out) == 0;
}

// Reads exactly `size` bytes at `offset`; false on an error or a short file.
inline bool simSysPread(int fd, void* out, size_t size, uint64_t offset)
{
    auto* bytes = static_cast<uint8_t*>(out);
    while (size > 0)
    {
        long got = syscall(SYS_pread64, fd, bytes, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

inline void simSysWrite(int fd, const void* data, size_t size)
{
    int saved = errno;
    syscall(SYS_write, fd, data, size);
    errno = saved;
}
