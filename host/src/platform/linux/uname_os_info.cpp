/*
 * Combines fixed Linux values with the kernel release and machine name from uname, which stay
 * empty if that call fails.
 */
#include "platform/linux/uname_os_info.hpp"

#include <sys/utsname.h>

namespace varnel::platform::linux_impl {

OsFacts UnameOsInfo::facts() {
    OsFacts facts{"\n", "Linux", "linux", "unix", "", "", ""};
    utsname name{};
    if (uname(&name) == 0) {
        facts.version = name.release;
        facts.arch = name.machine;
    }
    return facts;
}

}  // namespace varnel::platform::linux_impl
