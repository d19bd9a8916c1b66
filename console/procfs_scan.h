// Which running processes execute a given program file (is a display server running?).
#pragma once

struct procfs_path_in_use_info {
    int pid;
};

// Counts the processes whose program is `path` (or the file it resolves to), up to max_pids when
// that is not 0, noting the first info_count of them in info. -1 when /proc cannot be read.
int procfs_path_in_use(const char* path, procfs_path_in_use_info* info, unsigned long info_count,
                       unsigned int max_pids);
