// A stand-in for fault_inject that loads and ends as it does but sees no
// call: what fault_check.py gets when the library is there but its wrappers
// are bypassed. fault_check_test.py runs the check with it.
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((destructor)) static void finish(void)
{
    const char* log = getenv("QM_FAULT_LOG");
    if (!log || !log[0]) return;
    int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    static const char line[] = "count 0\n";
    if (write(fd, line, sizeof line - 1) < 0)
    {
        // Nothing to tell it to: the check then finds no count at all.
    }
    close(fd);
}
