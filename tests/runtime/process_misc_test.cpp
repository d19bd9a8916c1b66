/*
 * Tests assorted runtime pieces: the status texts, reply packets, command-line switch handling and
 * the realtime and memory-lock settings. The argument tests go through handle_first, which appends
 * words to a shared deque, rebuilds argv from them and parses the first switch. Each test resets
 * the globals its switches or flags set before it ends, so tests do not see each other's values.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "runtime/comm_packet.h"
#include "runtime/extra_switches.h"
#include "runtime/fault_points.h"
#include "runtime/runtime_api.h"
#include "runtime/runtime_internal.h"
#include "runtime/switch_values.h"
#include "test_build/fault_switch.h"

namespace {
// Each status text starts with a comma, so the texts can be appended one after another. cpu_status
// is taken twice so that a second call is checked too.
TEST(ProcessStatus, TextsBeginWithAComma) {
    for (const std::string& text : {cpu_status(), cpu_status(), mem_status(), shm_status()}) {
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(',', text[0]) << text;
        EXPECT_EQ(std::string::npos, text.find('?')) << text;
    }
    EXPECT_EQ(0u, cpu_status().rfind(",cpu=", 0));
}

// Pairs keep the order they were written in. The formatted value is expanded from its arguments,
// and a 5000-byte value keeps every byte.
TEST(ReplyPacket, PairsKeepTheirOrder) {
    comm_socket_v4_packet packet;
    comm_socket_v4_packet_write_nv_pair(&packet, "*active", "0");
    comm_socket_v4_packet_write_nv_pairf(&packet, "*using device", "%s: %s", "/dev/fb0",
                                         "VESA VGA");
    comm_socket_v4_packet_write_nv_pairf(&packet, "*long", "%s", std::string(5000, 'x').c_str());
    ASSERT_EQ(3u, packet.pairs.size());
    EXPECT_EQ("*active", packet.pairs[0].first);
    EXPECT_EQ("/dev/fb0: VESA VGA", packet.pairs[1].second);
    EXPECT_EQ(5000u, packet.pairs[2].second.size());
}

// The result of handling the first of `args` (after the program name) as a switch; every value it
// takes must be consumed. The switches keep pointers into `words`.
int handle_first(const std::vector<std::string>& args, std::deque<std::string>* words) {
    // Static, because argv holds a non-const pointer to it.
    static char prog[] = "driver";
    // Appending to a deque keeps earlier elements in place, so pointers the switches saved from
    // previous calls stay valid.
    const size_t first = words->size();
    words->insert(words->end(), args.begin(), args.end());
    std::vector<char*> argv{prog};
    for (size_t i = first; i < words->size(); ++i) argv.push_back((*words)[i].data());
    argv.push_back(nullptr);
    // The count leaves out the trailing null entry.
    EXPECT_EQ(0, vexa_init_argv(static_cast<int>(argv.size()) - 1, argv.data()));
    char* arg = vexa_next_arg();
    EXPECT_TRUE(vexa_argv_is_switch(&arg));
    const int result = vexa_argv_std_handle_switch(arg);
    // Nothing may remain after the switch, so a switch that takes a value must have consumed it.
    EXPECT_EQ(nullptr, vexa_next_arg()) << args[0];
    return result;
}

// A result of 1 means handled, -1 a missing or bad value, and 0 not a standard switch. A single
// leading dash is accepted too, as "-file" shows.
TEST(Arguments, StandardSwitches) {
    char* empty_argv[] = {nullptr};
    EXPECT_NE(0, vexa_init_argv(0, empty_argv));

    struct Case {
        std::vector<std::string> args;  // after the program name
        int result;                     // of handling the first switch
    } cases[] = {
        {{"--file", "/etc/tv.conf"}, 1},
        {{"--file"}, -1},
        {{"--meta", "/tmp/m"}, 1},
        {{"--meta"}, -1},
        {{"--sock", "/tmp/s"}, 1},
        {{"--sock"}, -1},
        {{"--log"}, 1},
        {{"--unpaced"}, 1},
        {{"--snapshot", "a.png"}, 1},
        {{"--snapshot"}, -1},
        {{"--virtual-fb", "nonsense"}, -1},
        {{"--virtual-fb"}, -1},
        {{"--help"}, 0},
        {{"-file", "x"}, 1},
        {{"---h"}, 0},
        {{"--fault"}, 0},  // only the test build has it
    };
    // One deque serves all the cases, so the saved switch values can still be checked after the
    // loop.
    std::deque<std::string> words;
    for (const auto& c : cases) EXPECT_EQ(c.result, handle_first(c.args, &words)) << c.args[0];
    EXPECT_STREQ("/tmp/m", vexa_meta_switch);
    EXPECT_STREQ("/tmp/s", vexa_sock_switch);
    EXPECT_STREQ("a.png", vexa_snapshot_path);
    EXPECT_TRUE(vexa_unpaced && vexa_stderr_to_log);

    // A word without a leading dash is not taken as a switch.
    char word[] = "h";
    char* arg = word;
    EXPECT_EQ(0, vexa_argv_is_switch(&arg));
    vexa_file = nullptr;
    vexa_meta_switch = vexa_sock_switch = vexa_snapshot_path = nullptr;
    vexa_unpaced = vexa_stderr_to_log = false;
}

// Installing the test-build switch adds --fault while unknown switches still give 0 and the
// standard ones still work. The "selftest" fault makes vexa_self_test fail until the faults are
// cleared.
TEST(Arguments, TestBuildFaultSwitch) {
    vexa_fault_switch_install();
    std::deque<std::string> words;
    EXPECT_EQ(1, handle_first({"--fault", "selftest"}, &words));
    EXPECT_EQ(-1, handle_first({"--fault"}, &words));
    EXPECT_EQ(0, handle_first({"--bogus"}, &words));
    EXPECT_EQ(1, handle_first({"--log"}, &words)) << "the standard switches stay";
    vexa_stderr_to_log = false;
    vexa_argv_set_extra_switches(nullptr);
    EXPECT_TRUE(vexa_fault("selftest"));
    EXPECT_NE(0, vexa_self_test());
    vexa_fault_clear();
    EXPECT_EQ(0, vexa_self_test());
}

// With both flags off, each call returns 0 without asking for anything. With the flags on and
// their faults set, both calls fail.
TEST(SystemSettings, OffFlagsAskForNothingAndFaultsFail) {
    vexa_run_as_realtime = vexa_do_mlock = false;
    EXPECT_EQ(0, vexa_set_to_realtime());
    EXPECT_EQ(0, vexa_set_to_mlock());
    vexa_run_as_realtime = vexa_do_mlock = true;
    vexa_fault_add("realtime");
    vexa_fault_add("mlock");
    EXPECT_NE(0, vexa_set_to_realtime());
    EXPECT_NE(0, vexa_set_to_mlock());
    vexa_fault_clear();
    vexa_run_as_realtime = vexa_do_mlock = false;
}
}  // namespace
