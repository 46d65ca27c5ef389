// The release links Debian 12's GCC C++ library and unwinder statically and
// runs on GNU C libraries from 2.31 on. Those libraries were built against
// the C library 2.36 and take three things from it that 2.31 does not have;
// these stand in for them, from what 2.31 has. The program's own definitions
// win over the C library's where it has them, so every system runs these.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/random.h>
#include <unistd.h>

// The C++ library skips atomic reference counts while this says the process
// has only one thread. Never saying so is always right.
char __libc_single_threaded = 0;

// random_device's source. getrandom (2.25) blocks only until the kernel's
// pool is first ready; a kernel without it has /dev/urandom. Like the
// original, it cannot fail: without any source the process ends.
uint32_t arc4random(void)
{
    uint32_t value;
    size_t got = 0;
    while (got < sizeof value)
    {
        ssize_t n = getrandom((char*)&value + got, sizeof value - got, 0);
        if (n > 0)
            got += (size_t)n;
        else if (n < 0 && errno == ENOSYS)
            break;
        else if (n < 0 && errno != EINTR)
            abort();
    }
    if (got < sizeof value)
    {
        int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        if (fd < 0) abort();
        while (got < sizeof value)
        {
            ssize_t n = read(fd, (char*)&value + got, sizeof value - got);
            if (n > 0)
                got += (size_t)n;
            else if (n == 0 || errno != EINTR)
                abort();
        }
        close(fd);
    }
    return value;
}

// The unwinder asks the C library which loaded object holds a code address
// and where that object's frame table (PT_GNU_EH_FRAME) is; without an
// answer a C++ exception ends the program. The same answer, found by
// walking the loaded objects (as unwinders did before 2.35), in the layout
// 2.35 gives the structure on x86-64.
struct dl_find_object
{
    unsigned long long dlfo_flags;
    void* dlfo_map_start;
    void* dlfo_map_end;
    struct link_map* dlfo_link_map;
    void* dlfo_eh_frame;
    unsigned long long __dlfo_reserved[7];
};

struct FindObject
{
    uintptr_t pc;
    struct dl_find_object* result;
    int found;
};

static int findObjectIn(struct dl_phdr_info* info, size_t size, void* data)
{
    (void)size;
    struct FindObject* find = data;
    const ElfW(Phdr)* segment = NULL;
    const ElfW(Phdr)* frames = NULL;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i)
    {
        const ElfW(Phdr)* p = &info->dlpi_phdr[i];
        uintptr_t start = info->dlpi_addr + p->p_vaddr;
        if (p->p_type == PT_LOAD && find->pc >= start && find->pc - start < p->p_memsz) segment = p;
        if (p->p_type == PT_GNU_EH_FRAME) frames = p;
    }
    if (segment == NULL) return 0;
    struct dl_find_object* r = find->result;
    r->dlfo_flags = 0;
    r->dlfo_map_start = (void*)(info->dlpi_addr + segment->p_vaddr);
    r->dlfo_map_end = (void*)(info->dlpi_addr + segment->p_vaddr + segment->p_memsz);
    r->dlfo_link_map = NULL;
    r->dlfo_eh_frame = frames ? (void*)(info->dlpi_addr + frames->p_vaddr) : NULL;
    find->found = 1;
    return 1;
}

int _dl_find_object(void* pc, struct dl_find_object* result)
{
    struct FindObject find = {(uintptr_t)pc, result, 0};
    dl_iterate_phdr(findObjectIn, &find);
    return find.found ? 0 : -1;
}
