// The service manager's watchdog, from the outside: the real driver with WATCHDOG_USEC set and a
// datagram socket standing in for the manager.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "driver_test_support.h"

namespace {

using driver_test::RunOptions;

constexpr int kPeriodMs = 200;  // WATCHDOG_USEC is twice this

int64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The manager's end of NOTIFY_SOCKET.
class NotifyListener {
  public:
    explicit NotifyListener(const std::string& path) : path_(path) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(0, bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address));
    }
    ~NotifyListener() { close(fd_); }
    const std::string& path() const { return path_; }

    // Receives for `ms` milliseconds (calling `between` whenever nothing is waiting); the number of
    // WATCHDOG=1 messages. `ready` is set once READY=1 came.
    int count_pings(int ms, const std::function<void()>& between = nullptr) {
        int pings = 0;
        for (const int64_t end = now_ms() + ms; now_ms() < end;) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, between ? 5 : static_cast<int>(end - now_ms())) <= 0) {
                if (between) between();
                continue;
            }
            char buffer[256];
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) continue;
            const std::string message(buffer, static_cast<size_t>(n));
            if (message == "WATCHDOG=1") ++pings;
            if (message.rfind("READY=1", 0) == 0) ready = true;
        }
        return pings;
    }
    // Waits (up to 10 s) for READY=1; pings before it are not counted.
    bool wait_ready(const std::function<void()>& between = nullptr) {
        for (int i = 0; i < 100 && !ready; ++i) count_pings(100, between);
        return ready;
    }

    bool ready = false;

  private:
    std::string path_;
    int fd_ = -1;
};

// WATCHDOG_USEC and WATCHDOG_PID for the drivers this test starts; unset again afterwards.
class WatchdogEnvironment {
  public:
    WatchdogEnvironment(const char* usec, const char* pid) {
        if (usec) setenv("WATCHDOG_USEC", usec, 1);
        if (pid) setenv("WATCHDOG_PID", pid, 1);
    }
    ~WatchdogEnvironment() {
        unsetenv("WATCHDOG_USEC");
        unsetenv("WATCHDOG_PID");
    }
};

class WatchdogTest : public ::testing::Test {
  protected:
    RunOptions options(const std::string& config, const std::string& device) {
        dir.write("render.conf", config + "realtime process=0\nlock memory=0\n");
        RunOptions o;
        o.args = {"--file",         dir.file("render.conf"), "--meta",
                  dir.file("meta"), "--virtual-fb",          device};
        o.notify_socket = listener.path();
        return o;
    }

    driver_test::TempDir dir;
    NotifyListener listener{dir.file("notify")};
};

TEST_F(WatchdogTest, PingsAtHalfTheIntervalWhileTheLoopTurns) {
    struct Case {
        const char* name;
        const char* config;
        const char* usec;
        const char* pid;  // WATCHDOG_PID; "self" for the driver's own
        bool pings;
    };
    const std::string usec = std::to_string(2 * kPeriodMs * 1000);
    const Case cases[] = {
        {"playing", "item=pattern:moving,64x48\nautostart item=1\n", usec.c_str(), nullptr, true},
        {"waiting for an item", "", usec.c_str(), nullptr, true},
        {"no watchdog asked for", "item=pattern:moving,64x48\nautostart item=1\n", nullptr, nullptr,
         false},
        {"another process's watchdog", "", usec.c_str(), "1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatchdogEnvironment environment(c.usec, c.pid);
        listener.ready = false;
        int pings = -1;
        RunOptions o = options(c.config, "64x48x16");
        o.during = [&](pid_t pid, const auto&) {
            if (listener.wait_ready()) pings = listener.count_pings(10 * kPeriodMs);
            kill(pid, SIGTERM);
        };
        const driver_test::RunResult result = run_driver(o);
        EXPECT_EQ(1, result.exit_status) << result.err;
        ASSERT_TRUE(listener.ready) << result.err;
        if (c.pings) {
            // Ten periods: never more pings than periods (and the first at once); a loaded machine
            // may lose a few.
            EXPECT_GE(pings, 6) << result.err;
            EXPECT_LE(pings, 11) << result.err;
        } else {
            EXPECT_EQ(0, pings) << result.err;
        }
    }
}

TEST_F(WatchdogTest, AStuckDeviceWaitStopsThePings) {
    // The device logs every call into a pipe of one page; once the test stops reading it, the
    // next vertical-blank wait blocks in the device for good, as a hung device's would.
    const std::string fifo = dir.file("calls");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    fcntl(reader, F_SETPIPE_SZ, 4096);
    const auto drain = [&] {
        char buffer[4096];
        while (read(reader, buffer, sizeof buffer) > 0) {
        }
    };
    const std::string usec = std::to_string(2 * kPeriodMs * 1000);
    WatchdogEnvironment environment(usec.c_str(), nullptr);
    int turning = -1, stuck = -1;
    bool silent = false;
    RunOptions o =
        options("item=pattern:moving,64x48\nautostart item=1\nvsync=1\n", "64x48x16,log=" + fifo);
    o.during = [&](pid_t pid, const auto&) {
        if (listener.wait_ready(drain)) {
            turning = listener.count_pings(10 * kPeriodMs, drain);
            // Not read any more: the pipe fills within a few seconds of frames.
            for (int i = 0; i < 40 && !silent; ++i)
                silent = listener.count_pings(3 * kPeriodMs) == 0;
            if (silent) stuck = listener.count_pings(10 * kPeriodMs);
        }
        kill(pid, SIGKILL);
    };
    const driver_test::RunResult result = run_driver(o);
    close(reader);
    EXPECT_EQ(SIGKILL, result.signal) << result.err;
    EXPECT_GE(turning, 6) << result.err;
    EXPECT_TRUE(silent) << result.err;
    EXPECT_EQ(0, stuck) << result.err;
}

}  // namespace
