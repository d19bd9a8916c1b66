/*
 * Saves and loads one kms::CrtcRecord as raw struct bytes behind a magic and size header. Writing
 * goes through a temporary file renamed over path, so path holds either the old file or a whole
 * new one. Reading rejects short files, a wrong header and a device path without a terminator.
 */
#include "driver/crtc_record_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

// A record of another build (another layout) is not read as one.
constexpr uint32_t kMagic = 0x4b4d5343;  // "CSMK"

struct RecordFile {
    uint32_t magic;
    uint32_t size;
    kms::CrtcRecord record;
};

}  // namespace

std::string crtc_record_path(const std::string& metadir) { return metadir + "/taken-crtc"; }

int write_crtc_record(const std::string& path, const kms::CrtcRecord& record) {
    // The size field is sizeof(RecordFile), so a change to the record's layout makes
    // read_crtc_record reject older files.
    RecordFile file{kMagic, sizeof(RecordFile), record};
    const std::string temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    const bool whole = ::write(fd, &file, sizeof file) == static_cast<ssize_t>(sizeof file);
    ::close(fd);
    // On any failure the temporary file is removed, and an existing file at path stays as it was.
    if (!whole || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return -1;
    }
    return 0;
}

int read_crtc_record(const std::string& path, kms::CrtcRecord* record) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    RecordFile file{};
    // One read of sizeof file bytes; a longer file is still accepted when those first bytes match.
    const ssize_t got = ::read(fd, &file, sizeof file);
    ::close(fd);
    if (got != static_cast<ssize_t>(sizeof file) || file.magic != kMagic ||
        file.size != sizeof file) {
        return -1;
    }
    // The device path is used as a path: it must end inside its field.
    if (std::memchr(file.record.device, '\0', sizeof file.record.device) == nullptr) return -1;
    *record = file.record;
    return 0;
}
