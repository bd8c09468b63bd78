// devcon: the install folder's device tool for OpenVPN's tunnel device. On Linux the kernel's
// TUN driver stands for the TAP adapter "tap0901", so
//   devcon find tap0901               tells whether the TUN device is there with its driver,
//   devcon install <inf> tap0901      makes it usable: loads the tun module, else creates the
//   devcon update <inf> tap0901       device node,
// printing the texts the client reads ("No matching devices found.", "... successfully.").
// devcon64 is the same program under the name the client uses on 64-bit machines.
//
// NUV_TUN_DEVICE names another device path, so tests never touch the system's own node.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr const char* kSystemDevice = "/dev/net/tun";
constexpr const char* kHardwareId = "tap0901";
// The kernel's numbers of the TUN device ("misc" major 10, minor 200).
constexpr unsigned kTunMajor = 10;
constexpr unsigned kTunMinor = 200;

// devcon's exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFail = 2;
constexpr int kExitUsage = 3;

std::string DevicePath() {
    const char* overridden = std::getenv("NUV_TUN_DEVICE");
    return overridden && *overridden ? overridden : kSystemDevice;
}

// Usable means what OpenVPN needs: a character device with its driver behind it. OpenVPN runs
// in the tunnel service, as root, so a node that this user may not open (0600, as some systems
// make it) is usable all the same; opening it is what loads a missing driver, and a node
// without one fails with ENODEV or ENXIO.
bool DeviceUsable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == EACCES || errno == EPERM;
    ::close(fd);
    return true;
}

bool IsHardwareId(const char* id) {
    return ::strcasecmp(id, kHardwareId) == 0;
}

// Runs modprobe for the tun module when a modprobe is installed; its output stays out of ours.
void LoadTunModule() {
    for (const char* modprobe : {"/usr/sbin/modprobe", "/sbin/modprobe"}) {
        if (::access(modprobe, X_OK) != 0) continue;
        const pid_t pid = ::fork();
        if (pid < 0) return;
        if (pid == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, STDOUT_FILENO);
                ::dup2(null, STDERR_FILENO);
            }
            ::execl(modprobe, modprobe, "tun", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return;
    }
}

// Creates the device node (and its folder) readable and writable by everyone, as the
// system's own /dev/net/tun is; the kernel still asks for CAP_NET_ADMIN to make a tunnel.
void CreateDeviceNode(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) ::mkdir(path.substr(0, slash).c_str(), 0755);
    if (::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(kTunMajor, kTunMinor)) == 0)
        ::chmod(path.c_str(), 0666);  // mknod's mode passed through the umask
}

bool MakeDeviceUsable(const std::string& path) {
    if (DeviceUsable(path)) return true;
    // Loading the module only ever creates the system's own node.
    if (path == kSystemDevice) {
        LoadTunModule();
        if (DeviceUsable(path)) return true;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) CreateDeviceNode(path);
    return DeviceUsable(path);
}

int Find(const char* id) {
    const std::string path = DevicePath();
    if (!IsHardwareId(id) || !DeviceUsable(path)) {
        std::puts("No matching devices found.");
        return kExitOk;
    }
    std::printf("%-60s: TUN/TAP device\n", path.c_str());
    std::puts("1 matching device(s) found.");
    return kExitOk;
}

int Install(std::string_view command, const char* inf, const char* id) {
    if (!IsHardwareId(id)) {
        std::printf("%s failed.\n", std::string(command).c_str());
        return kExitFail;
    }
    // The driver description must have arrived with the driver files; without it the
    // installation is refused, as on any system.
    if (::access(inf, R_OK) != 0) {
        std::printf("devcon failed: cannot read %s.\n", inf);
        return kExitFail;
    }
    if (command == "install")
        std::puts("Device node created. Install is complete when drivers are installed...");
    std::printf("Updating drivers for %s from %s.\n", id, inf);
    if (!MakeDeviceUsable(DevicePath())) {
        std::printf("devcon failed: %s\n", std::strerror(errno ? errno : ENODEV));
        return kExitFail;
    }
    std::puts("Drivers installed successfully.");
    return kExitOk;
}

int Usage() {
    std::fputs(
        "usage: devcon find tap0901\n"
        "       devcon install <inf file> tap0901\n"
        "       devcon update <inf file> tap0901\n",
        stderr);
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string_view command = argv[1];
    int rc = kExitUsage;
    if (command == "find" && argc == 3)
        rc = Find(argv[2]);
    else if ((command == "install" || command == "update") && argc == 4)
        rc = Install(command, argv[2], argv[3]);
    else
        return Usage();
    std::fflush(stdout);
    return rc;
}
