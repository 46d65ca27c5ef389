// A preloaded library that counts, or fails, the calls through which a
// program touches its files: opening for writing, writing, syncing,
// closing, renaming, making folders, removing, truncating, and reading.
// Only calls on files under QM_FAULT_PATHS (colon-separated folders) count,
// so the loader, the terminal and the system's own files never do.
//
//   QM_FAULT_AT=k     fail the k-th counted call once (0 or unset: only count)
//   QM_FAULT_KIND=alloc
//                     count allocations of at least 64 KiB instead (malloc,
//                     calloc, realloc and the aligned ones, through which C++'s
//                     new goes too): the failed one returns null with ENOMEM,
//                     as when memory runs out. Smaller ones are the program's
//                     start-up and strings; the large ones are a job's buffers
//   QM_FAULT_DELAY_US=n
//                     sleep n microseconds in every counted call: a slow
//                     disk, for the tests that must catch a job midway
//   QM_FAULT_LOG=F    append "call <n> <function> <path>" for every counted
//                     call when only counting, "fail <k> <function> <path>
//                     <errno>" when failing, and "count <n>" at exit
//
// Writes fail with ENOSPC (a full disk), everything else with EIO. A failed
// stdio write marks its stream as failed, as a real one does; a failed close
// still releases the file, as the system's does. libfiu's POSIX preload
// fails each function on its own; this counts every function together, so
// that one number walks through an operation from its first call to its last.
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static long s_failAt;
static long s_count;
static long s_delayUs;
static int s_ready;
static int s_allocs; // QM_FAULT_KIND=alloc
static char s_log[1024];
static char s_paths[4096];

static void setUp(void)
{
    if (__atomic_load_n(&s_ready, __ATOMIC_ACQUIRE)) return;
    const char* at = getenv("QM_FAULT_AT");
    const char* log = getenv("QM_FAULT_LOG");
    const char* paths = getenv("QM_FAULT_PATHS");
    const char* kind = getenv("QM_FAULT_KIND");
    const char* delay = getenv("QM_FAULT_DELAY_US");
    s_failAt = at ? atol(at) : 0;
    s_allocs = kind && strcmp(kind, "alloc") == 0;
    s_delayUs = delay ? atol(delay) : 0;
    snprintf(s_log, sizeof s_log, "%s", log ? log : "");
    snprintf(s_paths, sizeof s_paths, "%s", paths ? paths : "");
    __atomic_store_n(&s_ready, 1, __ATOMIC_RELEASE);
}

__attribute__((constructor)) static void startUp(void)
{
    setUp();
}

static void logLine(const char* text)
{
    if (!s_log[0]) return;
    int fd = (int)syscall(SYS_openat, AT_FDCWD, s_log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    syscall(SYS_write, fd, text, strlen(text));
    syscall(SYS_close, fd);
}

__attribute__((destructor)) static void finish(void)
{
    char line[64];
    snprintf(line, sizeof line, "count %ld\n", __atomic_load_n(&s_count, __ATOMIC_SEQ_CST));
    logLine(line);
}

static int inScope(const char* path)
{
    if (!path || !s_paths[0]) return 0;
    const char* p = s_paths;
    while (*p)
    {
        const char* end = strchr(p, ':');
        size_t n = end ? (size_t)(end - p) : strlen(p);
        if (n > 0 && strncmp(path, p, n) == 0 && (path[n] == '/' || path[n] == 0)) return 1;
        if (!end) break;
        p = end + 1;
    }
    return 0;
}

// The absolute form of a path relative to a folder descriptor; the text
// itself when that cannot be told.
static void absolutePath(int dirfd, const char* path, char out[4096])
{
    if (!path)
    {
        out[0] = 0;
        return;
    }
    if (path[0] == '/')
    {
        snprintf(out, 4096, "%s", path);
        return;
    }
    char link[64], base[4096];
    if (dirfd == AT_FDCWD)
        snprintf(link, sizeof link, "/proc/self/cwd");
    else
        snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    long n = syscall(SYS_readlinkat, AT_FDCWD, link, base, sizeof base - 1);
    if (n <= 0)
    {
        snprintf(out, 4096, "%s", path);
        return;
    }
    base[n] = 0;
    // A path too long to tell is counted as outside: cut, it could match.
    if ((size_t)n + 1 + strlen(path) >= 4096)
    {
        out[0] = 0;
        return;
    }
    memcpy(out, base, (size_t)n);
    out[n] = '/';
    memcpy(out + n + 1, path, strlen(path) + 1);
}

static void fdPath(int fd, char out[4096])
{
    out[0] = 0;
    if (fd < 0) return;
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    long n = syscall(SYS_readlinkat, AT_FDCWD, link, out, 4095);
    out[n > 0 ? n : 0] = 0;
}

// Counts one call on `path`; true when this call is the one to fail, with
// errno set to `error`.
static int fault(const char* function, const char* path, int error)
{
    setUp();
    if (!inScope(path)) return 0;
    long n = __atomic_add_fetch(&s_count, 1, __ATOMIC_SEQ_CST);
    if (s_delayUs > 0) usleep((useconds_t)s_delayUs);
    char line[4400];
    if (s_failAt == 0)
    {
        snprintf(line, sizeof line, "call %ld %s %s\n", n, function, path);
        logLine(line);
        return 0;
    }
    if (n != s_failAt) return 0;
    snprintf(line, sizeof line, "fail %ld %s %s %d\n", n, function, path, error);
    logLine(line);
    errno = error;
    return 1;
}

static int faultOnFd(const char* function, int fd, int error)
{
    setUp();
    if (s_allocs) return 0;
    if (fd <= 2 && !(fd == 1 && getenv("QM_FAULT_STDOUT"))) return 0;
    char path[4096];
    fdPath(fd, path);
    return fault(function, path, error);
}

static int faultOnPath(const char* function, int dirfd, const char* path, int error)
{
    setUp();
    if (s_allocs) return 0; // before the path is worked out
    char full[4096];
    absolutePath(dirfd, path, full);
    return fault(function, full, error);
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static void markFailed(FILE* f)
{
    f->_flags |= _IO_ERR_SEEN;
}

static int writesTo(int flags)
{
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0 ||
           (flags & O_TMPFILE) == O_TMPFILE;
}

static int modeWrites(const char* mode)
{
    return mode && (strchr(mode, 'w') || strchr(mode, 'a') || strchr(mode, '+'));
}

// ---- Opening -----------------------------------------------------------------

static int openFault(int dirfd, const char* path, int flags)
{
    return faultOnPath(writesTo(flags) ? "open-write" : "open-read", dirfd, path, EIO);
}

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
    va_end(args);
    if (writesTo(flags) && openFault(AT_FDCWD, path, flags)) return -1;
    return REAL(open)(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
    va_end(args);
    if (writesTo(flags) && openFault(AT_FDCWD, path, flags)) return -1;
    return REAL(open64)(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
    va_end(args);
    if (writesTo(flags) && openFault(dirfd, path, flags)) return -1;
    return REAL(openat)(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
    va_end(args);
    if (writesTo(flags) && openFault(dirfd, path, flags)) return -1;
    return REAL(openat64)(dirfd, path, flags, mode);
}

int creat(const char* path, mode_t mode)
{
    if (faultOnPath("open-write", AT_FDCWD, path, EIO)) return -1;
    return REAL(creat)(path, mode);
}

FILE* fopen(const char* path, const char* mode)
{
    if (modeWrites(mode) && faultOnPath("open-write", AT_FDCWD, path, EIO)) return NULL;
    return REAL(fopen)(path, mode);
}

FILE* fopen64(const char* path, const char* mode)
{
    if (modeWrites(mode) && faultOnPath("open-write", AT_FDCWD, path, EIO)) return NULL;
    return REAL(fopen64)(path, mode);
}

// ---- Writing -----------------------------------------------------------------

ssize_t write(int fd, const void* data, size_t size)
{
    if (faultOnFd("write", fd, ENOSPC)) return -1;
    return REAL(write)(fd, data, size);
}

ssize_t writev(int fd, const struct iovec* parts, int count)
{
    if (faultOnFd("write", fd, ENOSPC)) return -1;
    return REAL(writev)(fd, parts, count);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset)
{
    if (faultOnFd("pwrite", fd, ENOSPC)) return -1;
    return REAL(pwrite)(fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset)
{
    if (faultOnFd("pwrite", fd, ENOSPC)) return -1;
    return REAL(pwrite64)(fd, data, size, offset);
}

ssize_t copy_file_range(int in, loff_t* inOffset, int out, loff_t* outOffset, size_t size, unsigned flags)
{
    if (faultOnFd("write", out, ENOSPC)) return -1;
    return REAL(copy_file_range)(in, inOffset, out, outOffset, size, flags);
}

ssize_t sendfile(int out, int in, off_t* offset, size_t size)
{
    if (faultOnFd("write", out, ENOSPC)) return -1;
    return REAL(sendfile)(out, in, offset, size);
}

ssize_t sendfile64(int out, int in, off64_t* offset, size_t size)
{
    if (faultOnFd("write", out, ENOSPC)) return -1;
    return REAL(sendfile64)(out, in, offset, size);
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* f)
{
    if (size && count && faultOnFd("write", fileno(f), ENOSPC))
    {
        markFailed(f);
        return 0;
    }
    return REAL(fwrite)(data, size, count, f);
}

int fputs(const char* text, FILE* f)
{
    if (faultOnFd("write", fileno(f), ENOSPC))
    {
        markFailed(f);
        return EOF;
    }
    return REAL(fputs)(text, f);
}

int fputc(int c, FILE* f)
{
    if (faultOnFd("write", fileno(f), ENOSPC))
    {
        markFailed(f);
        return EOF;
    }
    return REAL(fputc)(c, f);
}

int putc(int c, FILE* f)
{
    if (faultOnFd("write", fileno(f), ENOSPC))
    {
        markFailed(f);
        return EOF;
    }
    return REAL(putc)(c, f);
}

int vfprintf(FILE* f, const char* format, va_list args)
{
    if (faultOnFd("write", fileno(f), ENOSPC))
    {
        markFailed(f);
        return -1;
    }
    return REAL(vfprintf)(f, format, args);
}

int fprintf(FILE* f, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vfprintf(f, format, args);
    va_end(args);
    return n;
}

int printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vfprintf(stdout, format, args);
    va_end(args);
    return n;
}

int puts(const char* text)
{
    if (faultOnFd("write", 1, ENOSPC))
    {
        markFailed(stdout);
        return EOF;
    }
    return REAL(puts)(text);
}

int fflush(FILE* f)
{
    if (f && faultOnFd("flush", fileno(f), ENOSPC))
    {
        markFailed(f);
        return EOF;
    }
    return REAL(fflush)(f);
}

int fsync(int fd)
{
    if (faultOnFd("fsync", fd, EIO)) return -1;
    return REAL(fsync)(fd);
}

int fdatasync(int fd)
{
    if (faultOnFd("fsync", fd, EIO)) return -1;
    return REAL(fdatasync)(fd);
}

int ftruncate(int fd, off_t length)
{
    if (faultOnFd("ftruncate", fd, EIO)) return -1;
    return REAL(ftruncate)(fd, length);
}

int ftruncate64(int fd, off64_t length)
{
    if (faultOnFd("ftruncate", fd, EIO)) return -1;
    return REAL(ftruncate64)(fd, length);
}

int truncate(const char* path, off_t length)
{
    if (faultOnPath("ftruncate", AT_FDCWD, path, EIO)) return -1;
    return REAL(truncate)(path, length);
}

// ---- Closing -----------------------------------------------------------------

// A close of a file that was only read is told apart: losing it loses
// nothing, so an operation may ride over it.
static const char* closeName(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) == O_RDONLY && !(flags & O_PATH) ? "close-read" : "close";
}

int close(int fd)
{
    int fail = faultOnFd(closeName(fd), fd, EIO);
    int result = REAL(close)(fd);
    if (fail)
    {
        errno = EIO;
        return -1;
    }
    return result;
}

int fclose(FILE* f)
{
    int fail = f && faultOnFd(closeName(fileno(f)), fileno(f), EIO);
    int result = REAL(fclose)(f);
    if (fail)
    {
        errno = EIO;
        return EOF;
    }
    return result;
}

// ---- Names and folders -------------------------------------------------------

int rename(const char* from, const char* to)
{
    if (faultOnPath("rename", AT_FDCWD, to, EIO)) return -1;
    return REAL(rename)(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    if (faultOnPath("rename", toDir, to, EIO)) return -1;
    return REAL(renameat)(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags)
{
    if (faultOnPath("rename", toDir, to, EIO)) return -1;
    return REAL(renameat2)(fromDir, from, toDir, to, flags);
}

// Making a folder that is there already fails anyway (EEXIST), which the
// callers expect: such a call is told apart.
static const char* mkdirName(int dirfd, const char* path)
{
    struct stat st;
    return fstatat(dirfd, path, &st, 0) == 0 && S_ISDIR(st.st_mode) ? "mkdir-existing" : "mkdir";
}

int mkdir(const char* path, mode_t mode)
{
    if (faultOnPath(mkdirName(AT_FDCWD, path), AT_FDCWD, path, EIO)) return -1;
    return REAL(mkdir)(path, mode);
}

int mkdirat(int dirfd, const char* path, mode_t mode)
{
    if (faultOnPath(mkdirName(dirfd, path), dirfd, path, EIO)) return -1;
    return REAL(mkdirat)(dirfd, path, mode);
}

int unlink(const char* path)
{
    if (faultOnPath("unlink", AT_FDCWD, path, EIO)) return -1;
    return REAL(unlink)(path);
}

int unlinkat(int dirfd, const char* path, int flags)
{
    if (faultOnPath("unlink", dirfd, path, EIO)) return -1;
    return REAL(unlinkat)(dirfd, path, flags);
}

int rmdir(const char* path)
{
    if (faultOnPath("unlink", AT_FDCWD, path, EIO)) return -1;
    return REAL(rmdir)(path);
}

int remove(const char* path)
{
    if (faultOnPath("unlink", AT_FDCWD, path, EIO)) return -1;
    return REAL(remove)(path);
}

// ---- Reading -----------------------------------------------------------------

ssize_t read(int fd, void* data, size_t size)
{
    if (faultOnFd("read", fd, EIO)) return -1;
    return REAL(read)(fd, data, size);
}

ssize_t pread(int fd, void* data, size_t size, off_t offset)
{
    if (faultOnFd("read", fd, EIO)) return -1;
    return REAL(pread)(fd, data, size, offset);
}

ssize_t pread64(int fd, void* data, size_t size, off64_t offset)
{
    if (faultOnFd("read", fd, EIO)) return -1;
    return REAL(pread64)(fd, data, size, offset);
}

size_t fread(void* data, size_t size, size_t count, FILE* f)
{
    if (size && count && faultOnFd("read", fileno(f), EIO))
    {
        markFailed(f);
        return 0;
    }
    return REAL(fread)(data, size, count, f);
}

// ---- Memory ------------------------------------------------------------------

// glibc's own allocator, under the names it keeps for those who wrap it: no
// dlsym, which may itself allocate.
extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* p, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);

enum
{
    kLargeAllocation = 64 * 1024
};

static int allocFault(size_t size)
{
    if (size < kLargeAllocation) return 0;
    setUp();
    if (!s_allocs) return 0;
    char bytes[32];
    snprintf(bytes, sizeof bytes, "%zu", size);
    long n = __atomic_add_fetch(&s_count, 1, __ATOMIC_SEQ_CST);
    char line[128];
    if (s_failAt == 0)
    {
        snprintf(line, sizeof line, "call %ld alloc %s\n", n, bytes);
        logLine(line);
        return 0;
    }
    if (n != s_failAt) return 0;
    snprintf(line, sizeof line, "fail %ld alloc %s %d\n", n, bytes, ENOMEM);
    logLine(line);
    errno = ENOMEM;
    return 1;
}

void* malloc(size_t size)
{
    return allocFault(size) ? NULL : __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    size_t total;
    if (!__builtin_mul_overflow(count, size, &total) && allocFault(total)) return NULL;
    return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size)
{
    return allocFault(size) ? NULL : __libc_realloc(p, size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    return allocFault(size) ? NULL : __libc_memalign(alignment, size);
}

void* memalign(size_t alignment, size_t size)
{
    return allocFault(size) ? NULL : __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size)
{
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    if (allocFault(size)) return ENOMEM;
    void* p = __libc_memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
