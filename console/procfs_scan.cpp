/*
 * Counts the processes whose program, as their /proc/<pid>/exe link names it, is a given path, and
 * can record their pids. procfs_path_in_use walks /proc: all_digits keeps only the pid
 * directories, and process_exe reads each link and trims it for comparison against the path both
 * as given and as resolved.
 */
#include "console/procfs_scan.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {
// The program a process runs, as /proc/<pid>/exe links to it; empty when unreadable.
std::string process_exe(const char* pid) {
    const std::string link = std::string("/proc/") + pid + "/exe";
    char target[PATH_MAX];
    // readlink does not terminate the string, so the result is built from exactly n bytes.
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return {};
    std::string exe(target, static_cast<size_t>(n));
    static const std::string deleted = " (deleted)";
    // Linux appends " (deleted)" to the link once the file has been removed or replaced, so the
    // suffix is stripped to let such a process still match.
    if (exe.size() > deleted.size() &&
        exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
        exe.resize(exe.size() - deleted.size());
    return exe;
}

bool all_digits(const char* s) {
    if (!*s) return false;
    for (; *s; ++s)
        if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
    return true;
}
}  // namespace

int procfs_path_in_use(const char* path, procfs_path_in_use_info* info, unsigned long info_count,
                       unsigned int max_pids) {
    if (!path) return -1;
    char resolved_buf[PATH_MAX];
    // When realpath fails, the path as given is used for both comparisons.
    const std::string resolved = realpath(path, resolved_buf) ? resolved_buf : path;
    DIR* proc = opendir("/proc");
    if (!proc) return -1;
    int count = 0;
    while (const dirent* entry = readdir(proc)) {
        // max_pids caps the matches, with 0 meaning no cap; since the check comes before each
        // entry, a cap of 40 stops the scan right after the 40th match.
        if (max_pids != 0 && static_cast<unsigned>(count) >= max_pids) break;
        if (!all_digits(entry->d_name)) continue;
        const std::string exe = process_exe(entry->d_name);
        if (exe.empty() || (exe != path && exe != resolved)) continue;
        // Matches beyond info_count are still counted but not stored.
        if (info && static_cast<unsigned long>(count) < info_count)
            info[count].pid = std::atoi(entry->d_name);
        ++count;
    }
    closedir(proc);
    return count;
}
