// Calls every function the simulated drive replaces, each by its own name,
// on the claimed device and on an ordinary file: the device must look like a
// block device and answer as a drive however it was opened, the file must
// stay a file. Programs reach these names in different ways (fortified
// opens, the 64 forms, the stat functions of glibc before 2.33), and no
// other client of the checks calls them all. Run with the library preloaded
// and QUILLMERE_SIM_DRIVE_DEVICE set; the first argument is that device, the
// second a file.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <scsi/sg.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);
int __openat_2(int dirfd, const char* path, int flags);
int __openat64_2(int dirfd, const char* path, int flags);

static int s_failures;

static void check(int ok, const char* what, const char* path)
{
    if (ok) return;
    fprintf(stderr, "FAIL: %s on %s (errno %s)\n", what, path, strerrorname_np(errno));
    s_failures++;
}

// A descriptor from one of the opens: of the device, a block device that
// answers as a drive; of the file, a file.
static void checkOpened(int fd, int isDevice, const char* how, const char* path)
{
    check(fd >= 0, how, path);
    if (fd < 0) return;
    struct stat st;
    check(fstat(fd, &st) == 0 && (isDevice ? S_ISBLK(st.st_mode) : S_ISREG(st.st_mode)), how, path);
    int version = 0;
    if (isDevice) check(ioctl(fd, SG_GET_VERSION_NUM, &version) == 0 && version == 30527, how, path);
    close(fd);
}

static int isBlock(mode_t mode)
{
    return S_ISBLK(mode) ? 1 : 0;
}

typedef int (*XstatFn)(int, const char*, struct stat*);
typedef int (*FxstatFn)(int, int, struct stat*);
typedef int (*FxstatatFn)(int, int, const char*, struct stat*, int);

// The forms of stat that programs built against older glibc call; they are
// no longer linkable, so they are looked up: the library's come first.
static void checkOldStats(const char* path, int isDevice)
{
    static const char* const kPathForms[] = {"__xstat", "__lxstat", "__xstat64", "__lxstat64"};
    static const char* const kFdForms[] = {"__fxstat", "__fxstat64"};
    static const char* const kAtForms[] = {"__fxstatat", "__fxstatat64"};
    struct stat st;
    for (size_t i = 0; i < sizeof kPathForms / sizeof *kPathForms; ++i)
    {
        XstatFn f = (XstatFn)dlsym(RTLD_DEFAULT, kPathForms[i]);
        check(f && f(1, path, &st) == 0 && isBlock(st.st_mode) == isDevice, kPathForms[i], path);
    }
    int fd = open(path, O_RDONLY | O_NONBLOCK);
    for (size_t i = 0; i < sizeof kFdForms / sizeof *kFdForms; ++i)
    {
        FxstatFn f = (FxstatFn)dlsym(RTLD_DEFAULT, kFdForms[i]);
        check(f && f(1, fd, &st) == 0 && isBlock(st.st_mode) == isDevice, kFdForms[i], path);
    }
    close(fd);
    for (size_t i = 0; i < sizeof kAtForms / sizeof *kAtForms; ++i)
    {
        FxstatatFn f = (FxstatatFn)dlsym(RTLD_DEFAULT, kAtForms[i]);
        check(f && f(1, AT_FDCWD, path, &st, 0) == 0 && isBlock(st.st_mode) == isDevice, kAtForms[i], path);
    }
}

static void checkPath(const char* path, int isDevice)
{
    const int flags = O_RDONLY | O_NONBLOCK;
    checkOpened(open(path, flags), isDevice, "open", path);
    checkOpened(open64(path, flags), isDevice, "open64", path);
    checkOpened(openat(AT_FDCWD, path, flags), isDevice, "openat", path);
    checkOpened(openat64(AT_FDCWD, path, flags), isDevice, "openat64", path);
    checkOpened(__open_2(path, flags), isDevice, "__open_2", path);
    checkOpened(__open64_2(path, flags), isDevice, "__open64_2", path);
    checkOpened(__openat_2(AT_FDCWD, path, flags), isDevice, "__openat_2", path);
    checkOpened(__openat64_2(AT_FDCWD, path, flags), isDevice, "__openat64_2", path);

    struct stat st;
    struct stat64 st64;
    check(stat(path, &st) == 0 && isBlock(st.st_mode) == isDevice, "stat", path);
    check(lstat(path, &st) == 0 && isBlock(st.st_mode) == isDevice, "lstat", path);
    check(stat64(path, &st64) == 0 && isBlock(st64.st_mode) == isDevice, "stat64", path);
    check(lstat64(path, &st64) == 0 && isBlock(st64.st_mode) == isDevice, "lstat64", path);
    check(fstatat(AT_FDCWD, path, &st, 0) == 0 && isBlock(st.st_mode) == isDevice, "fstatat", path);
    check(fstatat64(AT_FDCWD, path, &st64, 0) == 0 && isBlock(st64.st_mode) == isDevice, "fstatat64", path);
    if (isDevice) check(major(st.st_rdev) == 11 && minor(st.st_rdev) == 3, "the device number", path);

    int fd = open(path, O_RDONLY | O_NONBLOCK);
    check(fstat64(fd, &st64) == 0 && isBlock(st64.st_mode) == isDevice, "fstat64", path);
    check(fstatat(fd, "", &st, AT_EMPTY_PATH) == 0 && isBlock(st.st_mode) == isDevice, "fstatat of an fd",
          path);
    struct statx sx;
    check(statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &sx) == 0 && isBlock(sx.stx_mode) == isDevice,
          "statx of an fd", path);
    close(fd);
    check(statx(AT_FDCWD, path, 0, STATX_BASIC_STATS, &sx) == 0 && isBlock(sx.stx_mode) == isDevice, "statx",
          path);
    if (isDevice) check(sx.stx_rdev_major == 11 && sx.stx_rdev_minor == 3, "statx's device number", path);
    checkOldStats(path, isDevice);

    check(access(path, R_OK | W_OK) == 0, "access", path);
    check(faccessat(AT_FDCWD, path, R_OK, 0) == 0, "faccessat", path);
    if (isDevice)
    {
        check(access(path, X_OK) != 0, "access for running", path);
        char value[8];
        check(getxattr(path, "user.x", value, sizeof value) < 0 && errno == ENODATA, "getxattr", path);
        check(lgetxattr(path, "user.x", value, sizeof value) < 0 && errno == ENODATA, "lgetxattr", path);
        check(listxattr(path, value, sizeof value) == 0, "listxattr", path);
        check(llistxattr(path, value, sizeof value) == 0, "llistxattr", path);
    }
}

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf(stderr, "usage: %s DEVICE FILE\n", argv[0]);
        return 2;
    }
    checkPath(argv[1], 1);
    checkPath(argv[2], 0);
    return s_failures ? 1 : 0;
}
