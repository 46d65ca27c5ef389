// quillmere_sim_drive: a simulated optical drive for the tests, preloaded
// into a program (LD_PRELOAD) so that a device path behaves like a CD drive
// holding a disc image, with the faults of real drives and discs on demand.
//
// The claimed path opens (open, open64, openat, openat64, __open_2,
// __open64_2, __openat_2, __openat64_2) to a descriptor of our own; stat and
// its relatives (lstat, fstat, fstatat, the 64 and __xstat forms, statx)
// show it as a block device, brw-rw---- of the caller, major 11, minor from
// the path's trailing digits (else 0), size 0, with no extended attributes;
// access/faccessat allow reading and writing. Paths are compared after
// making them absolute and dropping "." and ".." (symbolic links are not
// followed). It need not exist: create an empty file there if a program
// lists the folder. ioctl on the descriptor (or a dup of it, or one
// inherited by a child that preloads the library too) answers SG_IO and a
// few classic requests; every other request fails with ENOTTY. read() is
// not simulated.
//
// Environment, read once when the library loads:
//
//   QUILLMERE_SIM_DRIVE_DEVICE  the path claimed. Unset or empty: the library
//       does nothing; every call goes straight to the system.
//   QUILLMERE_SIM_DRIVE_IMAGE   the disc: a CUE sheet (one FILE ... BINARY;
//       tracks MODE1/2352, MODE2/2352 or AUDIO, or a single MODE1/2048; the
//       sheet's first INDEX 01 is sector 0; no PREGAP), a raw image of
//       2352-byte sectors, or an .iso of 2048-byte sectors read back as Mode 1
//       sectors with sync, header, EDC and ECC made up as a drive returns
//       them. A file that is not .cue or .iso is raw when it holds whole
//       raw sectors starting with the sync pattern, else user data only.
//       Unset or empty: no disc. An image that cannot be used: no disc, and
//       a message on stderr and in the log when the device is first opened.
//   QUILLMERE_SIM_DRIVE_STATE   a file read before every command, open for
//       data and drive-status ioctl: starting with "out", the disc is out
//       (02/3A/00); anything else or no file, it is in. Once a command (or
//       an open without O_NONBLOCK, or the drive-status ioctl) has seen it
//       out, the first command other than INQUIRY and REQUEST SENSE after it
//       is back answers 06/28/00, once (REQUEST SENSE reports that and
//       clears it). Out and back in between two commands goes unseen.
//   QUILLMERE_SIM_DRIVE_BAD     faults by sector, comma-separated: "N" never
//       reads (03/11/00), "N:K" fails its next K reads then reads, "N:edc"
//       reads without error but with its last user data byte changed, so
//       its EDC no longer matches. Counts are per process.
//   QUILLMERE_SIM_DRIVE_EJECT_AT  an LBA: the first read (READ CD, READ(10),
//       CDROMREADRAW) that reaches it or beyond answers 02/3A/00, and the
//       disc stays out for the rest of the process.
//   QUILLMERE_SIM_DRIVE_NOT_READY_MS  for this long after the library loads,
//       TEST UNIT READY, READ TOC, READ CAPACITY, READ(10) and READ CD answer
//       02/04/01 (becoming ready).
//   QUILLMERE_SIM_DRIVE_NO_READ_CD=1  READ CD answers 05/20/00.
//   QUILLMERE_SIM_DRIVE_NO_FORM2=1    READ CD of a Mode 2 Form 2 sector
//       (subheader submode bit 0x20) answers 05/64/00.
//   QUILLMERE_SIM_DRIVE_SPEED   reading speed in multiples of 75 sectors a
//       second (fractions allowed). Reads end when a drive at that speed
//       would be done: each read starts when the previous ended, or when it
//       arrives if later. Unset or 0: as fast as possible. SET CD SPEED sets
//       it from its read speed in kB/s (176 kB/s = 1x, below 1x counts as
//       1x), never above this value when it is set (unset, any speed asked
//       for slows the reads to it); 0xFFFF goes back to this value.
//   QUILLMERE_SIM_DRIVE_MAX_TRANSFER  the longest data transfer in bytes
//       (default 1048576); SG_IO asking for more fails with EIO, as the
//       system refuses transfers beyond the adapter's limit (many USB
//       drives allow 122880).
//   QUILLMERE_SIM_DRIVE_LOG     a file to append one line to per event:
//         "<opcode hex> [lba=N count=N] <result>" for each SG_IO command,
//       where <result> is "ok", "KK/AA/QQ" (sense key, additional code and
//       qualifier in hex) followed by " at=N" when the sense names a sector,
//       or "timeout"; SET CD SPEED shows "speed=<kB/s>", REQUEST SENSE
//       "reports KK/AA/QQ"; "<opcode> EPERM" when the system refuses it (a
//       command that needs writing on a descriptor opened read-only);
//       "open rdonly|wronly|rdwr [nonblock] [excl] ok|<errno name>",
//       "close", "readraw lba=N <result>", "drivestatus N", "eject",
//       "closetray".
//
// The commands: TEST UNIT READY, REQUEST SENSE, INQUIRY (standard data,
// 36 bytes: type 5, removable, "QUILLSIM", "Virtual CD-RW", "1.00"; vital
// product data 05/24/00), START STOP UNIT (eject and load), PREVENT ALLOW
// MEDIUM REMOVAL, READ CAPACITY (last LBA, 2048), READ(10) (user data of
// Mode 1 and Form 1 sectors, 05/64/00 on others), READ TOC formats 0 and 1,
// LBA or MSF, allocation length and starting track honoured, READ CD
// (expected sector types 0-5, the usual field selections from 0x10 to 0xF8,
// no C2 or subchannel: 05/24/00), SET CD SPEED. Anything else: 05/20/00.
// Reads past the last sector: 05/21/00. An eject (START STOP UNIT or
// CDROMEJECT) takes the disc out until a load (START STOP UNIT or
// CDROMCLOSETRAY), which raises the unit attention. The drive's state
// (ejections, a pending unit attention, fault counts, the speed) belongs to
// the process: each program that loads the library starts afresh.
//
// A READ CD or READ(10) that meets a failing sector fails as a whole: CHECK
// CONDITION with fixed sense (0xF0: VALID, current), its information field
// the first failing LBA, and nothing transferred (residual = dxfer_len). A
// buffer shorter than the request gets the sectors that fit (the rest are
// not read). Sense is written up to mx_sb_len (18 bytes), data up to
// dxfer_len; the statuses are those of the system's SG_IO: status 2,
// masked_status 1, driver_status 0x08 with sense, info SG_INFO_CHECK. A
// read that would end after the command's timeout at the current speed
// ends at the timeout with host_status 3 (timed out) and nothing
// transferred.
//
// As for an unprivileged user, SET CD SPEED and PREVENT ALLOW need the
// device opened for writing (else SG_IO fails with EPERM), and opening
// without O_NONBLOCK fails with ENOMEDIUM unless the disc is in and ready,
// and with EROFS for writing. O_EXCL is allowed (and logged). Other ioctls:
// SG_GET_VERSION_NUM (30527), SG_GET/SET_TIMEOUT, SG_GET/SET_RESERVED_SIZE,
// SG_EMULATED_HOST, CDROM_GET_CAPABILITY, CDROM_DRIVE_STATUS (CDS_DISC_OK,
// CDS_NO_DISC, CDS_TRAY_OPEN, CDS_DRIVE_NOT_READY), CDROMREADRAW (struct
// cdrom_msf in, 2352 bytes out; EIO on any failure), CDROMEJECT,
// CDROMCLOSETRAY, CDROM_LOCKDOOR, BLKSSZGET, BLKGETSIZE64.
//
// In a program built with AddressSanitizer whose runtime is linked in
// (clang's default) it works as it is; with a runtime library (gcc's), set
// ASAN_OPTIONS=verify_asan_link_order=0.
#undef _FORTIFY_SOURCE
#include "sim_commands.h"
#include "sim_sys.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <time.h>

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
constexpr off_t kMarkerSize = 0x51D0C0DE; // the size that tells our descriptors from others
constexpr unsigned kCdMajor = 11;

pthread_once_t s_once = PTHREAD_ONCE_INIT;
bool s_active = false;
char s_claimed[PATH_MAX];
const char* s_claimedName = ""; // its last component: most paths are turned away on it
size_t s_claimedNameLength = 0;
unsigned s_minor = 0;
dev_t s_memfdDevice = 0;
struct timespec s_loadTime;

// The system's own function `name`, found once.
template <typename F> F next(const char* name, F& slot)
{
    F f = __atomic_load_n(&slot, __ATOMIC_ACQUIRE);
    if (!f)
    {
        f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
        __atomic_store_n(&slot, f, __ATOMIC_RELEASE);
    }
    return f;
}
#define SYSTEM(name) next(#name, s_system_##name)

// Collapses "//", "/./" and "/../" of an absolute path in place.
void normalize(char* path)
{
    char* out = path;
    const char* in = path;
    while (*in)
    {
        while (*in == '/') ++in;
        const char* end = in;
        while (*end && *end != '/') ++end;
        size_t n = static_cast<size_t>(end - in);
        if (n == 0 || (n == 1 && in[0] == '.'))
            ;
        else if (n == 2 && in[0] == '.' && in[1] == '.')
        {
            while (out > path && *--out != '/')
            {
            }
        }
        else
        {
            *out++ = '/';
            std::memmove(out, in, n);
            out += n;
        }
        in = end;
    }
    if (out == path) *out++ = '/';
    *out = '\0';
}

// `path` made absolute (relative to `dirfd`) and normalized into `out`.
bool absolute(int dirfd, const char* path, char* out, size_t size)
{
    size_t length = 0;
    if (path[0] != '/')
    {
        if (dirfd == AT_FDCWD)
        {
            if (!getcwd(out, size)) return false;
            length = std::strlen(out);
        }
        else
        {
            char link[64];
            std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
            ssize_t n = readlink(link, out, size - 1);
            if (n <= 0) return false;
            length = static_cast<size_t>(n);
        }
        if (length + 1 >= size) return false;
        out[length++] = '/';
    }
    size_t n = std::strlen(path);
    if (length + n + 1 > size) return false;
    std::memcpy(out + length, path, n + 1);
    normalize(out);
    return true;
}

bool claimed(int dirfd, const char* path)
{
    if (!s_active || !path || !*path) return false;
    size_t length = std::strlen(path);
    if (length < s_claimedNameLength ||
        std::memcmp(path + length - s_claimedNameLength, s_claimedName, s_claimedNameLength) != 0)
        return false;
    if (length > s_claimedNameLength && path[length - s_claimedNameLength - 1] != '/') return false;
    char full[PATH_MAX * 2];
    return absolute(dirfd, path, full, sizeof full) && std::strcmp(full, s_claimed) == 0;
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string absoluteEnvironment(const char* name)
{
    std::string value = environment(name);
    char full[PATH_MAX * 2];
    if (value.empty() || !absolute(AT_FDCWD, value.c_str(), full, sizeof full)) return value;
    return full;
}

bool parseUnsigned(const std::string& text, uint64_t limit, uint64_t& out)
{
    if (text.empty() || text.size() > 19) return false;
    uint64_t v = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > limit) return false;
    out = v;
    return true;
}

void complain(const char* name, const std::string& value)
{
    std::fprintf(stderr, "quillmere_sim_drive: %s: cannot use \"%s\"\n", name, value.c_str());
}

void parseFaults(const std::string& list, SimConfig& config)
{
    size_t start = 0;
    while (start < list.size())
    {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string item = list.substr(start, end - start);
        start = end + 1;
        while (!item.empty() && item.front() == ' ') item.erase(0, 1);
        while (!item.empty() && item.back() == ' ') item.pop_back();
        if (item.empty()) continue;
        size_t colon = item.find(':');
        uint64_t lba = 0, times = 0;
        SimFault fault;
        std::string how = colon == std::string::npos ? "" : item.substr(colon + 1);
        bool ok = parseUnsigned(item.substr(0, colon), UINT32_MAX, lba);
        if (how == "edc")
            fault.kind = SimFault::Kind::BadEdc;
        else if (colon != std::string::npos)
        {
            ok = ok && parseUnsigned(how, UINT32_MAX, times);
            fault.kind = SimFault::Kind::Times;
            fault.remaining = static_cast<uint32_t>(times);
        }
        if (ok)
            config.faults[static_cast<uint32_t>(lba)] = fault;
        else
            complain("QUILLMERE_SIM_DRIVE_BAD", item);
    }
}

uint64_t numberFrom(const char* name, uint64_t limit, uint64_t fallback)
{
    std::string text = environment(name);
    uint64_t v = fallback;
    if (!text.empty() && !parseUnsigned(text, limit, v))
    {
        complain(name, text);
        v = fallback;
    }
    return v;
}

void initialize()
{
    std::string device = absoluteEnvironment("QUILLMERE_SIM_DRIVE_DEVICE");
    if (device.empty() || device[0] != '/' || device.size() >= sizeof s_claimed || device == "/") return;
    std::memcpy(s_claimed, device.c_str(), device.size() + 1);
    s_claimedName = std::strrchr(s_claimed, '/') + 1;
    s_claimedNameLength = std::strlen(s_claimedName);
    size_t digits = s_claimedNameLength;
    while (digits > 0 && s_claimedName[digits - 1] >= '0' && s_claimedName[digits - 1] <= '9') --digits;
    s_minor = static_cast<unsigned>(std::strtoul(s_claimedName + digits, nullptr, 10) & 0xFFFFF);
    clock_gettime(CLOCK_REALTIME, &s_loadTime);

    // Every descriptor the library hands out is a sealed memfd of a size no
    // program would pick: fstat tells ours from any other, dups and
    // inherited ones included, with no table to keep.
    int probe = memfd_create("quillmere-sim-drive", MFD_CLOEXEC);
    struct stat st;
    if (probe < 0 || !simSysFstat(probe, &st))
    {
        std::fprintf(stderr, "quillmere_sim_drive: memfd_create: %s\n", std::strerror(errno));
        return;
    }
    simSysClose(probe);
    s_memfdDevice = st.st_dev;

    SimConfig config;
    config.image = absoluteEnvironment("QUILLMERE_SIM_DRIVE_IMAGE");
    config.stateFile = absoluteEnvironment("QUILLMERE_SIM_DRIVE_STATE");
    config.logFile = absoluteEnvironment("QUILLMERE_SIM_DRIVE_LOG");
    parseFaults(environment("QUILLMERE_SIM_DRIVE_BAD"), config);
    std::string eject = environment("QUILLMERE_SIM_DRIVE_EJECT_AT");
    config.ejectAt =
        eject.empty() ? -1 : static_cast<int64_t>(numberFrom("QUILLMERE_SIM_DRIVE_EJECT_AT", UINT32_MAX, 0));
    config.notReadyMs = static_cast<uint32_t>(numberFrom("QUILLMERE_SIM_DRIVE_NOT_READY_MS", UINT32_MAX, 0));
    config.noReadCd = environment("QUILLMERE_SIM_DRIVE_NO_READ_CD") == "1";
    config.noForm2 = environment("QUILLMERE_SIM_DRIVE_NO_FORM2") == "1";
    config.maxTransfer =
        static_cast<uint32_t>(numberFrom("QUILLMERE_SIM_DRIVE_MAX_TRANSFER", 64u << 20, config.maxTransfer));
    std::string speed = environment("QUILLMERE_SIM_DRIVE_SPEED");
    char* end = nullptr;
    double times = std::strtod(speed.c_str(), &end);
    if (!speed.empty() && (end == speed.c_str() || *end || !(times >= 0 && times <= 1000)))
    {
        complain("QUILLMERE_SIM_DRIVE_SPEED", speed);
        times = 0;
    }
    config.speed = speed.empty() ? 0 : times;
    SimDrive_Start(std::move(config));
    s_active = true;
}

void setUp()
{
    pthread_once(&s_once, initialize);
}

__attribute__((constructor)) void startUp()
{
    setUp();
}

bool ours(const struct stat& st)
{
    return s_active && S_ISREG(st.st_mode) && st.st_dev == s_memfdDevice && st.st_size == kMarkerSize &&
           st.st_nlink == 0;
}

bool ourFd(int fd)
{
    struct stat st;
    return s_active && simSysFstat(fd, &st) && ours(st);
}

void describe(struct stat* out)
{
    std::memset(out, 0, sizeof *out);
    out->st_dev = makedev(0, 5);
    out->st_ino = 0x5100 + s_minor;
    out->st_mode = S_IFBLK | 0660;
    out->st_nlink = 1;
    out->st_uid = getuid();
    out->st_gid = getgid();
    out->st_rdev = makedev(kCdMajor, s_minor);
    out->st_blksize = 4096;
    out->st_atim = out->st_mtim = out->st_ctim = s_loadTime;
}

int openDevice(int flags)
{
    if (int error = SimDrive_OpenError(flags))
    {
        errno = error;
        return -1;
    }
    int fd = memfd_create("quillmere-sim-drive", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    if (ftruncate(fd, kMarkerSize) != 0 ||
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
    {
        simSysClose(fd);
        return -1;
    }
    // The descriptor carries the access mode asked for: commands that need
    // writing look at it. A memfd is read-write; another open of it is not.
    int mode = flags & O_ACCMODE;
    if (mode != O_RDWR)
    {
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        int other = simSysOpen(self, mode);
        if (other >= 0)
        {
            simSysClose(fd);
            fd = other;
        }
    }
    if (!(flags & O_CLOEXEC)) fcntl(fd, F_SETFD, 0);
    if (flags & O_NONBLOCK) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

int modeOf(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, int) : 0;
}

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);
using Open2Fn = int (*)(const char*, int);
using OpenAt2Fn = int (*)(int, const char*, int);
using StatFn = int (*)(const char*, struct stat*);
using FstatFn = int (*)(int, struct stat*);
using FstatAtFn = int (*)(int, const char*, struct stat*, int);
using StatxFn = int (*)(int, const char*, int, unsigned, struct statx*);
using AccessFn = int (*)(const char*, int);
using FaccessAtFn = int (*)(int, const char*, int, int);
using CloseFn = int (*)(int);
using GetXattrFn = ssize_t (*)(const char*, const char*, void*, size_t);
using ListXattrFn = ssize_t (*)(const char*, char*, size_t);
using IoctlFn = int (*)(int, unsigned long, ...);

OpenFn s_system_open, s_system_open64;
OpenAtFn s_system_openat, s_system_openat64;
Open2Fn s_system___open_2, s_system___open64_2;
OpenAt2Fn s_system___openat_2, s_system___openat64_2;
StatFn s_system_stat, s_system_lstat, s_system_stat64, s_system_lstat64;
FstatFn s_system_fstat, s_system_fstat64;
FstatAtFn s_system_fstatat, s_system_fstatat64;
StatxFn s_system_statx;
AccessFn s_system_access;
FaccessAtFn s_system_faccessat;
CloseFn s_system_close;
GetXattrFn s_system_getxattr, s_system_lgetxattr;
ListXattrFn s_system_listxattr, s_system_llistxattr;
IoctlFn s_system_ioctl;

bool emptyPath(const char* path)
{
    return path && !*path;
}

int answerStat(int dirfd, const char* path, struct stat* out, int flags, FstatAtFn system)
{
    setUp();
    if (!((flags & AT_EMPTY_PATH) && emptyPath(path)) && claimed(dirfd, path))
    {
        describe(out);
        return 0;
    }
    int result = system(dirfd, path, out, flags);
    if (result == 0 && ours(*out)) describe(out);
    return result;
}

int checkAccess(int dirfd, const char* path, int mode, int flags, bool& handled)
{
    setUp();
    handled = claimed(dirfd, path);
    (void)flags;
    if (handled && (mode & X_OK))
    {
        errno = EACCES;
        return -1;
    }
    return 0;
}
} // namespace

#define SIM_OPEN(name)                                                                                       \
    SIM_EXPORT int name(const char* path, int flags, ...)                                                    \
    {                                                                                                        \
        setUp();                                                                                             \
        va_list args;                                                                                        \
        va_start(args, flags);                                                                               \
        int mode = modeOf(flags, args);                                                                      \
        va_end(args);                                                                                        \
        if (claimed(AT_FDCWD, path)) return openDevice(flags);                                               \
        return SYSTEM(name)(path, flags, mode);                                                              \
    }
SIM_OPEN(open)
SIM_OPEN(open64)

#define SIM_OPENAT(name)                                                                                     \
    SIM_EXPORT int name(int dirfd, const char* path, int flags, ...)                                         \
    {                                                                                                        \
        setUp();                                                                                             \
        va_list args;                                                                                        \
        va_start(args, flags);                                                                               \
        int mode = modeOf(flags, args);                                                                      \
        va_end(args);                                                                                        \
        if (claimed(dirfd, path)) return openDevice(flags);                                                  \
        return SYSTEM(name)(dirfd, path, flags, mode);                                                       \
    }
SIM_OPENAT(openat)
SIM_OPENAT(openat64)

SIM_EXPORT int __open_2(const char* path, int flags)
{
    setUp();
    return claimed(AT_FDCWD, path) ? openDevice(flags) : SYSTEM(__open_2)(path, flags);
}
SIM_EXPORT int __open64_2(const char* path, int flags)
{
    setUp();
    return claimed(AT_FDCWD, path) ? openDevice(flags) : SYSTEM(__open64_2)(path, flags);
}
SIM_EXPORT int __openat_2(int dirfd, const char* path, int flags)
{
    setUp();
    return claimed(dirfd, path) ? openDevice(flags) : SYSTEM(__openat_2)(dirfd, path, flags);
}
SIM_EXPORT int __openat64_2(int dirfd, const char* path, int flags)
{
    setUp();
    return claimed(dirfd, path) ? openDevice(flags) : SYSTEM(__openat64_2)(dirfd, path, flags);
}

#define SIM_STAT(name)                                                                                       \
    SIM_EXPORT int name(const char* path, struct stat* out) noexcept                                         \
    {                                                                                                        \
        setUp();                                                                                             \
        if (!claimed(AT_FDCWD, path)) return SYSTEM(name)(path, out);                                        \
        describe(out);                                                                                       \
        return 0;                                                                                            \
    }
SIM_STAT(stat)
SIM_STAT(lstat)

#define SIM_FSTAT(name)                                                                                      \
    SIM_EXPORT int name(int fd, struct stat* out) noexcept                                                   \
    {                                                                                                        \
        setUp();                                                                                             \
        int result = SYSTEM(name)(fd, out);                                                                  \
        if (result == 0 && ours(*out)) describe(out);                                                        \
        return result;                                                                                       \
    }
SIM_FSTAT(fstat)

SIM_EXPORT int fstatat(int dirfd, const char* path, struct stat* out, int flags) noexcept
{
    return answerStat(dirfd, path, out, flags, SYSTEM(fstatat));
}

// On this system struct stat64 is struct stat: the 64 forms share the code.
static_assert(sizeof(struct stat) == sizeof(struct stat64));
SIM_EXPORT int stat64(const char* path, struct stat64* out) noexcept
{
    setUp();
    if (!claimed(AT_FDCWD, path)) return SYSTEM(stat64)(path, reinterpret_cast<struct stat*>(out));
    describe(reinterpret_cast<struct stat*>(out));
    return 0;
}
SIM_EXPORT int lstat64(const char* path, struct stat64* out) noexcept
{
    setUp();
    if (!claimed(AT_FDCWD, path)) return SYSTEM(lstat64)(path, reinterpret_cast<struct stat*>(out));
    describe(reinterpret_cast<struct stat*>(out));
    return 0;
}
SIM_EXPORT int fstat64(int fd, struct stat64* out) noexcept
{
    setUp();
    auto* st = reinterpret_cast<struct stat*>(out);
    int result = SYSTEM(fstat64)(fd, st);
    if (result == 0 && ours(*st)) describe(st);
    return result;
}
SIM_EXPORT int fstatat64(int dirfd, const char* path, struct stat64* out, int flags) noexcept
{
    return answerStat(dirfd, path, reinterpret_cast<struct stat*>(out), flags, SYSTEM(fstatat64));
}

#if defined(__x86_64__)
// The forms programs built against glibc before 2.33 call. On x86-64 both
// versions of their structure are struct stat.
SIM_EXPORT int __xstat(int, const char* path, struct stat* out) noexcept
{
    return stat(path, out);
}
SIM_EXPORT int __lxstat(int, const char* path, struct stat* out) noexcept
{
    return lstat(path, out);
}
SIM_EXPORT int __fxstat(int, int fd, struct stat* out) noexcept
{
    return fstat(fd, out);
}
SIM_EXPORT int __fxstatat(int, int dirfd, const char* path, struct stat* out, int flags) noexcept
{
    return fstatat(dirfd, path, out, flags);
}
SIM_EXPORT int __xstat64(int, const char* path, struct stat64* out) noexcept
{
    return stat64(path, out);
}
SIM_EXPORT int __lxstat64(int, const char* path, struct stat64* out) noexcept
{
    return lstat64(path, out);
}
SIM_EXPORT int __fxstat64(int, int fd, struct stat64* out) noexcept
{
    return fstat64(fd, out);
}
SIM_EXPORT int __fxstatat64(int, int dirfd, const char* path, struct stat64* out, int flags) noexcept
{
    return fstatat64(dirfd, path, out, flags);
}
#endif

SIM_EXPORT int statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* out) noexcept
{
    setUp();
    bool mine = claimed(dirfd, path);
    if (!mine)
    {
        int result = SYSTEM(statx)(dirfd, path, flags, mask, out);
        if (result != 0 || !(flags & AT_EMPTY_PATH) || !emptyPath(path)) return result;
        mine = s_active && S_ISREG(out->stx_mode) && out->stx_size == uint64_t(kMarkerSize) &&
               out->stx_nlink == 0 && makedev(out->stx_dev_major, out->stx_dev_minor) == s_memfdDevice;
        if (!mine) return result;
    }
    struct stat st;
    describe(&st);
    std::memset(out, 0, sizeof *out);
    out->stx_mask = STATX_BASIC_STATS;
    out->stx_blksize = static_cast<uint32_t>(st.st_blksize);
    out->stx_nlink = static_cast<uint32_t>(st.st_nlink);
    out->stx_uid = st.st_uid;
    out->stx_gid = st.st_gid;
    out->stx_mode = static_cast<uint16_t>(st.st_mode);
    out->stx_ino = st.st_ino;
    out->stx_atime = out->stx_mtime =
        out->stx_ctime = {st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec), 0};
    out->stx_rdev_major = kCdMajor;
    out->stx_rdev_minor = s_minor;
    out->stx_dev_major = major(st.st_dev);
    out->stx_dev_minor = minor(st.st_dev);
    return 0;
}

SIM_EXPORT int access(const char* path, int mode) noexcept
{
    bool handled = false;
    int result = checkAccess(AT_FDCWD, path, mode, 0, handled);
    return handled ? result : SYSTEM(access)(path, mode);
}

SIM_EXPORT int faccessat(int dirfd, const char* path, int mode, int flags) noexcept
{
    bool handled = false;
    int result = checkAccess(dirfd, path, mode, flags, handled);
    return handled ? result : SYSTEM(faccessat)(dirfd, path, mode, flags);
}

// Extended attributes: the device has none (ls -l asks, for access lists).
#define SIM_GETXATTR(name)                                                                                   \
    SIM_EXPORT ssize_t name(const char* path, const char* key, void* value, size_t size) noexcept            \
    {                                                                                                        \
        setUp();                                                                                             \
        if (!claimed(AT_FDCWD, path)) return SYSTEM(name)(path, key, value, size);                           \
        errno = ENODATA;                                                                                     \
        return -1;                                                                                           \
    }
SIM_GETXATTR(getxattr)
SIM_GETXATTR(lgetxattr)

#define SIM_LISTXATTR(name)                                                                                  \
    SIM_EXPORT ssize_t name(const char* path, char* list, size_t size) noexcept                              \
    {                                                                                                        \
        setUp();                                                                                             \
        return claimed(AT_FDCWD, path) ? 0 : SYSTEM(name)(path, list, size);                                 \
    }
SIM_LISTXATTR(listxattr)
SIM_LISTXATTR(llistxattr)

SIM_EXPORT int close(int fd)
{
    setUp();
    if (ourFd(fd)) SimDrive_Log("close");
    return SYSTEM(close)(fd);
}

SIM_EXPORT int ioctl(int fd, unsigned long request, ...) noexcept
{
    setUp();
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (!ourFd(fd)) return SYSTEM(ioctl)(fd, request, arg);
    int flags = fcntl(fd, F_GETFL);
    return SimDrive_Ioctl(request, arg, flags >= 0 && (flags & O_ACCMODE) != O_RDONLY);
}
