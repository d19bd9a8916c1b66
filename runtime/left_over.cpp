#include "runtime/left_over.h"

#include <unistd.h>

#include <cstdio>

#include "platform/taken_record.h"
#include "runtime/instance_lock.h"
#include "runtime/runtime_api.h"

namespace {
int g_result = 0;

std::string what_was_taken(const platform::TakenState& state) {
    std::string what;
    const auto add = [&what](const std::string& part) {
        what += (what.empty() ? "" : ", ") + part;
    };
    if (state.console_taken) add("console");
    if (state.mode_saved) add(std::string(state.device) + " mode");
    if (state.map_saved) add("colour map");
    return what.empty() ? "nothing" : what;
}
}  // namespace

std::string vexa_taken_record_path(const std::string& metadir) { return metadir + "/taken"; }

std::string (*vexa_left_over_device)() = nullptr;

int vexa_give_back_left_over(const std::string& metadir) {
    const std::string path = vexa_taken_record_path(metadir);
    platform::TakenState record;
    std::string why;
    if (platform::taken_read_record(path.c_str(), &record, &why) != 0) {
        if (why.empty()) return g_result = 0;  // none there
        // Not a record this driver wrote: nothing in it is given to a device.
        std::fprintf(stderr, "Ignored %s: %s\n", path.c_str(), why.c_str());
        unlink(path.c_str());
        return g_result = 0;
    }
    const std::string what = what_was_taken(record);
    const std::string device = vexa_left_over_device ? vexa_left_over_device() : std::string();
    if (platform::taken_give_back_record(record, device.c_str(), &why) != 0) {
        // Kept for another try (--restore, or the next start), and this run records nothing over
        // it: deleting it would lose what the device had before the run that died.
        std::fprintf(stderr, "Could not give back all that pid %d left taken (%s): %s; kept %s\n",
                     record.owner_pid, what.c_str(), why.c_str(), path.c_str());
        return g_result = -1;
    }
    std::fprintf(stderr, "Gave back what pid %d left taken: %s\n", record.owner_pid, what.c_str());
    unlink(path.c_str());
    return g_result = 1;
}

int vexa_left_over_result() { return g_result; }

int vexa_restore_left_over() {
    // The derivation takes the instance lock, gives back what the record names and removes a
    // stale control socket; a running instance refuses it all.
    if (vexa_standard_to_derived_params() != 0 || !vexa_file_metadir) return -1;
    const int result = vexa_left_over_result();
    if (result == 0) std::fprintf(stderr, "Nothing left taken in %s\n", vexa_file_metadir);
    if (result >= 0) {
        vexa_status_write(0, "Stopped");
        vexa_ready_write(0, "Stopped");
    }
    vexa_instance_lock_release();
    return result < 0 ? -1 : 0;
}
