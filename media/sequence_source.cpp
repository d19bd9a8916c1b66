#include "media/sequence_source.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>

#include "frames/frame_slot.h"
#include "media/item_description.h"
#include "media/playlist_text.h"

namespace {
constexpr size_t kNone = SIZE_MAX;
// Entries whose start is remembered, for telling which one shows (a few are prepared ahead).
constexpr size_t kMarks = 8;

class sequence_source : public media_source {
  public:
    sequence_source(sequence_plan plan, std::unique_ptr<media_source> first)
        : plan_(std::move(plan)) {
        format_.timestamped = true;
        plan_.reload(&entries_);
        if (first) {
            const source_format& f = first->format();
            format_.layout = f.layout;
            format_.rate_num = f.rate_num;
            format_.rate_den = f.rate_den;
            format_.colour = f.colour;
            format_.paced = f.paced;
            format_.still = f.still;
            take_shape(f);
            duration_ = entries_.empty() ? 0 : entry_duration(entries_[0]);
            current_ = std::move(first);
            begin_entry(0, 0);
        }
    }

    fill_status fill(vexa_frame_slot* slot, uint64_t /*index*/) override {
        if (target_ != kNone) {
            // A move: the item's clock starts again with the entry asked for.
            current_.reset();
            marks_.clear();
            waiting_ = over_ = false;
            failures_ = 0;
            pos_ = target_;
            base_ = 0;
            target_ = kNone;
        }
        if (waiting_) {
            // The entry that ended is on screen (or its hold is over): on to the next.
            waiting_ = false;
            if (over_) return fill_status::end;
            if (!step_on()) return finish_list();
        }
        for (;;) {
            if (!current_) {
                const fill_status opened = open_current();
                if (opened != fill_status::frame) return opened;
            }
            const uint64_t limit = current_->format().frame_limit;
            fill_status s =
                limit && sub_index_ >= limit ? fill_status::end : current_->fill(slot, sub_index_);
            if (s == fill_status::pending) return s;
            if (s == fill_status::frame && take_frame(slot)) return s;
            if (s == fill_status::frame) s = fill_status::end;  // past the entry's duration
            if (frames_ == 0) {
                // Nothing of it showed: skipped (its source told why).
                current_.reset();
                if (++failures_ >= entries_.size()) {
                    std::fprintf(stderr, "playlist: %s: no entry could be played\n",
                                 plan_.name.c_str());
                    return fill_status::failed;
                }
                if (!step_on()) return finish_list();
                continue;
            }
            return entry_ended();
        }
    }

    int wait_fd() const override { return current_ ? current_->wait_fd() : -1; }
    uint64_t held_until_us() const override { return held_until_; }

    bool entry_at(uint64_t shown_us, entry_place* out) const override {
        const size_t i = shown_entry(shown_us);
        if (!plan_.playlist || i == kNone || i >= entries_.size()) return false;
        out->item = entries_[i].item;
        out->number = i + 1;
        out->count = entries_.size();
        return true;
    }

    bool move_to(entry_move how, size_t n, uint64_t shown_us, std::string* reason) override {
        if (!plan_.playlist) return media_source::move_to(how, n, shown_us, reason);
        const size_t count = entries_.size();
        if (count == 0) {
            *reason = "the playlist has no entries";
            return false;
        }
        size_t at = shown_entry(shown_us);
        if (at == kNone || at >= count) at = pos_ < count ? pos_ : 0;
        switch (how) {
            case entry_move::next:
                target_ = (at + 1) % count;
                break;
            case entry_move::previous:
                target_ = (at + count - 1) % count;
                break;
            case entry_move::to:
                if (n < 1 || n > count) {
                    *reason = "no entry " + std::to_string(n) + " (the playlist has " +
                              std::to_string(count) + ")";
                    return false;
                }
                target_ = n - 1;
                break;
        }
        return true;
    }

  private:
    uint64_t entry_duration(const sequence_entry& e) const {
        item_description spec;
        std::string error;
        if (item_description_parse(e.item, &spec, &error) == 0 && spec.duration_us)
            return spec.duration_us;
        return e.duration_us;
    }

    std::string entry_name(size_t i) const {
        std::string text = "entry " + std::to_string(i + 1);
        if (entries_[i].line) text += " (line " + std::to_string(entries_[i].line) + ")";
        return text + " '" + entries_[i].item + "'";
    }

    void begin_entry(size_t i, uint64_t base) {
        pos_ = i;
        base_ = base;
        frames_ = sub_index_ = first_sub_ = last_rel_ = 0;
        step_ = 0;
    }

    // Opens entry pos_, skipping those that cannot be opened. `frame` when one is open.
    fill_status open_current() {
        for (;;) {
            if (plan_.reload(&entries_)) {
                std::fprintf(stderr, "playlist: %s: read again, %zu entries\n", plan_.name.c_str(),
                             entries_.size());
                failures_ = 0;
                if (pos_ >= entries_.size()) pos_ = plan_.loop ? 0 : entries_.size();
            }
            if (entries_.empty()) {
                std::fprintf(stderr, "playlist: %s: no entries\n", plan_.name.c_str());
                return fill_status::failed;
            }
            if (pos_ >= entries_.size()) return finish_list();
            open_outcome outcome = open_outcome::broken;
            if (readable(pos_)) current_ = plan_.open(entries_[pos_].item, &outcome);
            if (current_) {
                duration_ = entry_duration(entries_[pos_]);
                begin_entry(pos_, base_);
                return fill_status::frame;
            }
            // Given up for now (a move asked for meanwhile, a FIFO without a writer): tried again
            // at the next call, not counted as broken.
            if (outcome == open_outcome::not_yet) return fill_status::pending;
            if (++failures_ >= entries_.size()) {
                std::fprintf(stderr, "playlist: %s: no entry could be played\n",
                             plan_.name.c_str());
                return fill_status::failed;
            }
            if (!step_on()) return finish_list();
        }
    }

    // A file entry that is missing or unreadable is told here, naming the entry in the list;
    // other faults are told by the source that opens it.
    bool readable(size_t i) const {
        const std::string& item = entries_[i].item;
        if (item.rfind("pattern:", 0) == 0 || item.find("://") != std::string::npos) return true;
        item_description spec;
        std::string error;
        const char* why = nullptr;
        if (item_description_parse(item, &spec, &error) == 0) {
            if (playlist_named(spec.name))
                why = "a playlist cannot hold a playlist";
            else if (access(spec.name.c_str(), R_OK) != 0)
                why = std::strerror(errno);
        } else {
            why = error.c_str();
        }
        if (why == nullptr) return true;
        std::fprintf(stderr, "playlist: %s: %s: %s; skipped\n", plan_.name.c_str(),
                     entry_name(i).c_str(), why);
        return false;
    }

    // The source's picture on the list's time line; false when it lies past the entry's duration.
    bool take_frame(vexa_frame_slot* slot) {
        const source_format& f = current_->format();
        const uint64_t t = f.timestamped
                               ? slot->time_us
                               : static_cast<uint64_t>(static_cast<unsigned __int128>(sub_index_) *
                                                       1000000u * f.rate_den / f.rate_num);
        if (frames_ == 0) first_sub_ = t;
        uint64_t rel = t > first_sub_ ? t - first_sub_ : 0;
        if (frames_ > 0 && rel < last_rel_) rel = last_rel_;
        if (duration_ && rel >= duration_) return false;
        if (frames_ > 0 && rel > last_rel_) step_ = rel - last_rel_;
        if (frames_ == 0) {
            marks_.push_back({base_, pos_});
            if (marks_.size() > kMarks) marks_.pop_front();
            step_ = static_cast<uint64_t>(1000000) * f.rate_den / f.rate_num;
        }
        last_rel_ = rel;
        ++frames_;
        ++sub_index_;
        failures_ = 0;
        slot->time_us = base_ + rel;
        format_.colour = f.colour;
        format_.paced = f.paced;
        take_shape(f);
        return true;
    }

    // The entry's sample aspect and turn, which a picture may tell only once decoded.
    void take_shape(const source_format& f) {
        format_.sar_num = f.sar_num;
        format_.sar_den = f.sar_den;
        format_.rotation = f.rotation;
    }

    // The current entry gave its last picture: how long it lasts decides where the next begins,
    // which opens once this one shows.
    fill_status entry_ended() {
        const bool still = frames_ == 1;
        current_.reset();
        if (still && !duration_ && plan_.still_hold_us == 0) {
            held_until_ = UINT64_MAX;
            waiting_ = over_ = true;
            return fill_status::hold;
        }
        const uint64_t length = duration_ ? duration_
                                : still   ? plan_.still_hold_us
                                          : last_rel_ + step_;
        const uint64_t began = base_;
        base_ += length;
        over_ = !plan_.loop && pos_ + 1 >= entries_.size();
        held_until_ = over_ ? base_ : began;
        waiting_ = true;
        return fill_status::hold;
    }

    // Moves pos_ to the next entry; false when the list is over.
    bool step_on() {
        begin_entry(pos_ + 1, base_);
        if (pos_ < entries_.size()) return true;
        if (!plan_.loop) return false;
        pos_ = 0;
        return true;
    }

    // Nothing more to open: what shows stays until its time is over, then the item ends.
    fill_status finish_list() {
        waiting_ = over_ = true;
        held_until_ = base_;
        return fill_status::hold;
    }

    size_t shown_entry(uint64_t shown_us) const {
        size_t found = kNone;
        for (const mark& m : marks_)
            if (m.base <= shown_us) found = m.entry;
        return found;
    }

    struct mark {
        uint64_t base;
        size_t entry;
    };

    sequence_plan plan_;
    std::vector<sequence_entry> entries_;
    std::unique_ptr<media_source> current_;
    size_t pos_ = 0;         // the entry open, or the next to open
    uint64_t base_ = 0;      // where it begins on the time line
    uint64_t duration_ = 0;  // its duration; 0: as long as it plays
    uint64_t frames_ = 0, sub_index_ = 0, first_sub_ = 0, last_rel_ = 0, step_ = 0;
    size_t failures_ = 0;   // entries in a row that showed nothing
    bool waiting_ = false;  // an entry ended; the next opens when the hold is over
    bool over_ = false;     // and nothing follows it
    uint64_t held_until_ = UINT64_MAX;
    size_t target_ = kNone;  // an entry asked for
    std::deque<mark> marks_;
};
}  // namespace

std::unique_ptr<media_source> sequence_source_make(sequence_plan plan,
                                                   std::unique_ptr<media_source> first) {
    return std::make_unique<sequence_source>(std::move(plan), std::move(first));
}
