// Arbitrary line rates through the kernel's termios2 interface (BOTHER). Kept apart from
// SerialPort.cpp: the kernel's termios2 header and the C library's termios.h cannot be
// included together.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cerrno>

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace zel::serial::detail {

// Sets both directions to bps; 0 or the system's error number.
int SetAnySpeed(int fd, int bps)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return errno;
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = static_cast<speed_t>(bps);
    t.c_ospeed = static_cast<speed_t>(bps);
    if (ioctl(fd, TCSETS2, &t) != 0)
        return errno;
    return 0;
}

// The output rate in bit/s (whatever way it was set); -1 on failure.
int GetAnySpeed(int fd)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return -1;
    return static_cast<int>(t.c_ospeed);
}

}  // namespace zel::serial::detail
