/* Preloaded into the registration tool by the installer tests: chmod fails with EPERM for a
   path ending in the name given by DRAVIKI_TEST_CHMOD_FAILS, as on a file system that keeps
   no modes; everything else goes to the C library's chmod. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

int chmod(const char* path, mode_t mode)
{
    const char* name = getenv("DRAVIKI_TEST_CHMOD_FAILS");
    if (name != NULL && *name != '\0') {
        const size_t n = strlen(name), p = strlen(path);
        if (p >= n && strcmp(path + p - n, name) == 0) {
            errno = EPERM;
            return -1;
        }
    }
    int (*real)(const char*, mode_t) = (int (*)(const char*, mode_t))dlsym(RTLD_NEXT, "chmod");
    return real != NULL ? real(path, mode) : -1;
}
