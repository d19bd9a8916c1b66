/*
 * Opens playlist files and wraps single items; both build a sequence_plan for
 * sequence_source_make. A playlist is parsed once at open and handed over on the first reload
 * call. Later reload calls stat the file and read it again only when its stamp changed, reporting
 * whether the entries differ. A list_watch shared with the reload closure holds the last stamp and
 * whether a read failure was already logged. single_item_wrap returns ordinary sources as they
 * are, and wraps stills and items with a duration in a one-entry sequence whose entry is already
 * open.
 */
#include "media/playlist_source.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "media/media_source_registry.h"
#include "media/playlist_text.h"
#include "media/sequence_source.h"

namespace {
// The file's identity and time: a list replaced by write and rename, or edited in place, differs.
struct file_stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{}, ctime{};
    bool operator==(const file_stamp& o) const {
        // Device and inode change when the file is replaced by rename; size and both times change
        // on an edit in place, and ctime also changes when only metadata does.
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
               ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

bool stamp_of(const std::string& path, file_stamp* out) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    *out = {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    return true;
}

std::string folder_of(const std::string& path) {
    // Example: "a/b/list.m3u" gives "a/b", "list.m3u" gives "." and "/list.m3u" gives "/".
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Reads and parses the list; false with the reason when it cannot be read.
bool read_list(const std::string& path, std::vector<sequence_entry>* out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        *error = "read failed";
        return false;
    }
    std::vector<std::string> notes;
    std::string folder = folder_of(path);
    if (folder == "/") folder.clear();
    const std::vector<playlist_entry> entries = playlist_parse(text.str(), folder, &notes);
    // Each parse note is logged on its own line, prefixed with the list's path.
    for (const std::string& note : notes)
        std::fprintf(stderr, "playlist: %s: %s\n", path.c_str(), note.c_str());
    out->clear();
    // The line number is kept so messages can point into the file.
    for (const playlist_entry& e : entries) out->push_back({e.item, e.duration_us, e.line});
    return true;
}

// Reads the list again when its file changed; keeps what it has when the file cannot be read (a
// list being replaced is missing for a moment only when it is not renamed over the old one).
struct list_watch {
    std::string path;
    file_stamp stamp;  // of the text read last
    bool told = false;

    // True when the entries differ from those in *entries, which they replace.
    bool reload(std::vector<sequence_entry>* entries) {
        file_stamp now;
        // A stat that fails, as for a file missing for a moment, keeps the current entries, and so
        // does an unchanged stamp.
        if (!stamp_of(path, &now) || now == stamp) return false;
        std::string error;
        std::vector<sequence_entry> fresh;
        if (!read_list(path, &fresh, &error)) {
            // told makes a run of failed reads log once; a successful read resets it.
            if (!told) std::fprintf(stderr, "playlist: %s: %s\n", path.c_str(), error.c_str());
            told = true;
            return false;
        }
        told = false;
        // The stamp moves only after a successful read, so a failed read is retried at the next
        // call.
        stamp = now;
        // Sizes are compared first, so std::equal only walks lists of equal length. Line numbers
        // are not compared: an edit that only shifts lines replaces the entries without reporting
        // a change.
        const bool changed =
            fresh.size() != entries->size() ||
            !std::equal(fresh.begin(), fresh.end(), entries->begin(),
                        [](const sequence_entry& a, const sequence_entry& b) {
                            return a.item == b.item && a.duration_us == b.duration_us;
                        });
        *entries = std::move(fresh);
        return changed;
    }
};
}  // namespace

std::unique_ptr<media_source> playlist_source_open(const item_description& spec,
                                                   const source_host& host, open_outcome* outcome) {
    *outcome = open_outcome::broken;
    // Any option other than loop makes the open fail, since entry options belong on their own
    // lines.
    if (spec.start_us || spec.scale_width || spec.frames || spec.duration_us || spec.fps_given ||
        spec.field_flags) {
        std::fprintf(stderr,
                     "playlist: %s: only ,loop applies to a playlist (options of an entry "
                     "go on its line)\n",
                     spec.name.c_str());
        return nullptr;
    }
    auto watch = std::make_shared<list_watch>();
    watch->path = spec.name;
    std::vector<sequence_entry> entries;
    std::string error;
    // The stamp is taken before the read, so a change landing between the two still differs at the
    // next reload and is read.
    if (!stamp_of(spec.name, &watch->stamp) || !read_list(spec.name, &entries, &error)) {
        std::fprintf(stderr, "playlist: %s: %s\n", spec.name.c_str(),
                     error.empty() ? std::strerror(errno) : error.c_str());
        return nullptr;
    }
    if (entries.empty()) {
        std::fprintf(stderr, "playlist: %s: no entries\n", spec.name.c_str());
        return nullptr;
    }
    // The first entries sit in a shared vector because the closure must be copyable. The first
    // reload moves them out and returns false; later calls go to the watch.
    auto first = std::make_shared<std::vector<sequence_entry>>(std::move(entries));
    sequence_plan plan;
    plan.name = spec.name;
    plan.loop = spec.loop;
    plan.still_hold_us = kPlaylistPictureUs;
    plan.reload = [watch, first](std::vector<sequence_entry>* out) {
        if (!first->empty()) {
            *out = std::move(*first);
            first->clear();
            return false;
        }
        return watch->reload(out);
    };
    plan.open = [host](const std::string& item, open_outcome* result) {
        return media_source_kind_for(item).open(item, host, result);
    };
    *outcome = open_outcome::opened;
    // No entry is open yet; the sequence opens entry 0 on its first fill.
    return sequence_source_make(std::move(plan), nullptr);
}

std::unique_ptr<media_source> single_item_wrap(const item_description& spec,
                                               std::unique_ptr<media_source> source) {
    // A source that failed, or one that is neither still nor cut short, is returned as it is.
    if (!source || (!source->format().still && !spec.duration_us)) return source;
    sequence_plan plan;
    plan.name = spec.name;
    plan.playlist = false;
    const std::string item = spec.name;
    const uint64_t duration = spec.duration_us;
    plan.reload = [item, duration](std::vector<sequence_entry>* out) {
        // Only an empty list is filled, so the constructor's call gets the one entry and later
        // calls change nothing and report false.
        if (!out->empty()) return false;
        out->push_back({item, duration, 0});
        return false;
    };
    // The one entry is open already; nothing else is opened.
    plan.open = [](const std::string&, open_outcome* outcome) {
        *outcome = open_outcome::broken;
        return std::unique_ptr<media_source>();
    };
    return sequence_source_make(std::move(plan), std::move(source));
}
