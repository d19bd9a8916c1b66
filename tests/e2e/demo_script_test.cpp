// scripts/demo takes --clip and --out relative to the directory it was called from; its checks
// run before it builds anything, so they are cheap to drive.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

struct DemoRun {
    std::string output;  // standard output and error together
    int status = -1;
};

DemoRun run_demo(const std::string& dir, const std::string& args) {
    const std::string command =
        "cd '" + dir + "' && '" + VEXA_SOURCE_DIR + "/scripts/demo' " + args + " 2>&1";
    DemoRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(DemoScript, PathsAreTakenWhereItWasCalled) {
    char pattern[] = "/tmp/vexa_demo_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string dir = pattern;
    const struct {
        const char* args;
        int status;
        std::string says;
    } cases[] = {
        {"--clip missing.y4m", 2, "demo: " + dir + "/missing.y4m is not a file\n"},
        {"--out shots/demo.png", 2,
         "demo: " + dir + "/shots is not a directory to write demo.png in\n"},
        {"--help", 0, "scripts/demo [--clip FILE]"},
    };
    for (const auto& c : cases) {
        const DemoRun run = run_demo(dir, c.args);
        EXPECT_EQ(c.status, run.status) << c.args << ": " << run.output;
        EXPECT_NE(std::string::npos, run.output.find(c.says)) << c.args << ": " << run.output;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
