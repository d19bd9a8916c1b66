/*
 * Tests the vexa_ctl command-line client end to end. Each case spawns the real binary with its
 * stdout and stderr sent to files, while this process serves the control socket opened in SetUp,
 * so that requests reach the in-process runtime. A recording hook takes the place of the setting
 * callback and refuses one value, so a refusal can be followed through to the client's stderr.
 * Exit status, output prefix and one-line error messages are checked per case. A second test fills
 * every client slot and expects the client to report why it was turned away.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/emulated_command.h"
#include "control/control_server.h"
#include "fixtures/process_fixture.h"
#include "runtime/runtime_api.h"
#include "runtime/runtime_internal.h"
#include "runtime/switch_values.h"
#include "vexa_version.h"

// Passed to posix_spawn so the child runs with this process's own environment.
extern char** environ;

namespace {
// status stays -1 when the spawn fails or the child did not exit normally; otherwise it holds the
// child's exit code.
struct CtlRun {
    int status = -1;
    std::string out, err;
};

// Runs vexa_ctl while serving the control socket, as the driver's loop would.
CtlRun run_ctl(const std::vector<std::string>& args) {
    // Output goes to files rather than pipes, so the child cannot block on a full pipe while this
    // thread is busy serving the socket.
    TempDir capture;
    const std::string out_path = capture / "out", err_path = capture / "err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's fds 1 and 2 are opened on the capture files; there is no O_TRUNC, which is fine
    // only because each run has a fresh directory.
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT, 0600);
    std::vector<std::string> words{VEXA_CTL_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    // The word list is passed through emulated_command before spawning, so argv[0] is whatever
    // that returns, not necessarily VEXA_CTL_BINARY.
    words = test_common::emulated_command(words);
    std::vector<char*> argv;
    // data() gives writable pointers into words, so words must outlive the posix_spawn call.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid;
    CtlRun run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return run;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // A blocking waitpid would deadlock, because the child's request is answered only while this
    // loop calls vexa_control_wait. The loop polls up to 1000 times and serves the socket between
    // polls.
    for (int i = 0; i < 1000 && waitpid(pid, &status, WNOHANG) == 0; ++i) vexa_control_wait(10);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    return run;
}

// Records each setting the hook accepts, in order; SetUp clears it.
std::vector<std::pair<std::string, std::string>> g_sets;
void set_hook(void*, const char* name, const std::string& value) {
    // As the driver refuses a value out of its range.
    if (std::string(name) == "vsync" && value == "7") {
        // The refusal reason goes back to the client and nothing is recorded, so the vsync=7 case
        // expects exit 1 and the JSON error on stderr.
        vexa_set_refused("vsync=7 is not 0, 1 or 2; keeping 0");
        return;
    }
    g_sets.emplace_back(name, value);
}

// SetUp points the runtime's file, meta and hook globals at this test's directory, derives
// parameters and opens the instance. sock_ keeps the socket path for the cases.
class VexaCtl : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_process_side();
        g_sets.clear();
        config_ = dir_ / "tv.conf";
        meta_ = dir_ / "meta";
        vexa_file = config_.c_str();
        vexa_meta_switch = meta_.c_str();
        vexa_on_set = set_hook;
        output_media_item_set_output_media_item("");
        ASSERT_EQ(0, vexa_standard_to_derived_params());
        vexa_open_instance();
        ASSERT_NE(nullptr, vexa_sock);
        sock_ = vexa_sock;
    }
    void TearDown() override { reset_process_side(); }
    TempDir dir_;
    std::string config_, meta_, sock_;
};

// For status 0, stdout must start with out_prefix and end with a newline. Otherwise stderr must
// contain err_part on exactly one line. Exit 2 marks usage errors (a name holding '=', an unknown
// command, no --sock or --file); exit 1 marks requests that fail or cannot connect.
TEST_F(VexaCtl, RequestsAndExitStatus) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out_prefix;  // on stdout when it succeeds
        const char* err_part;    // on stderr when it fails
    } cases[] = {
        {{"--sock", sock_, "status"}, 0, "{\"status\":", ""},
        {{"--file", config_, "--meta", meta_, "status"}, 0, "{\"status\":", ""},
        {{"--sock", sock_, "set", "autostart item", "1"}, 0, "{\"ok\":true}", ""},
        {{"--sock", sock_, "reset"}, 0, "{\"ok\":true}", ""},
        {{"--sock", sock_, "start"}, 1, "", "no item to start"},
        {{"--sock", dir_ / "nothing", "status"}, 1, "", "cannot connect"},
        {{"--sock", sock_, "set", "a=b", "1"}, 2, "", "usage"},
        {{"--sock", sock_, "frobnicate"}, 2, "", "usage"},
        {{"status"}, 2, "", "usage"},
        {{"--version"}, 0, "vexa_ctl " VEXA_VERSION "\n", ""},
        {{"--help"}, 0, "usage: vexa_ctl ", ""},
        {{"--sock", sock_, "set", "vsync", "7"}, 1, "", "\"error\":\"vsync=7 is not 0, 1 or 2"},
    };
    for (const auto& c : cases) {
        const CtlRun run = run_ctl(c.args);
        EXPECT_EQ(c.status, run.status) << c.args.back() << ": " << run.err;
        if (c.status == 0) {
            // rfind(prefix, 0) returns 0 only when out starts with the prefix.
            EXPECT_EQ(0u, run.out.rfind(c.out_prefix, 0)) << run.out;
            EXPECT_EQ('\n', run.out.back());
        } else {
            EXPECT_NE(std::string::npos, run.err.find(c.err_part)) << run.err;
            EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
        }
    }
    // Of all the cases, only the accepted "autostart item" set reaches the hook's list: vsync=7 is
    // refused, and "a=b" is rejected as a usage error.
    ASSERT_EQ(1u, g_sets.size());
    EXPECT_EQ("autostart item", g_sets[0].first);
}
// Every slot is taken by a raw connection, each accepted by one serving turn, and a few more turns
// follow. The client's own connection must then be refused with "too many clients" and exit 1.
TEST_F(VexaCtl, FullServerGivesItsReason) {
    std::vector<int> held;
    for (size_t i = 0; i < vexa_control_max_clients; ++i) {
        held.push_back(connect_unix(sock_));
        vexa_control_wait(0);
    }
    for (int i = 0; i < 5; ++i) vexa_control_wait(5);
    const CtlRun run = run_ctl({"--sock", sock_, "status"});
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, run.err.find("too many clients")) << run.err;
    for (int fd : held) close(fd);
}
}  // namespace
