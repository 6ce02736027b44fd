// A page cannot list the device's network interfaces; the C library's getifaddrs would try
// a netlink socket, which the page does not have. These take its place in the browser build:
// "no interfaces", so whoever asks falls back as on a machine without a network.
#include <ifaddrs.h>

#include <cerrno>

extern "C" int getifaddrs(struct ifaddrs** list) {
    if (list) *list = nullptr;
    errno = ENOSYS;
    return -1;
}

extern "C" void freeifaddrs(struct ifaddrs*) {}
