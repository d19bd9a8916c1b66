/*
 * Turns the comma-separated SPEC text into a VirtualKmsSpec, one item at a time, and copies the
 * result out only when every item parsed and at least one connector was named, so a SPEC that
 * fails leaves *spec untouched. parse_item chooses what to do from the text before '='. Connectors
 * go through parse_connector, which hands each '+'-separated mode to parse_mode. Faults go through
 * parse_fault, which looks the call name up in kCalls. The same table answers kms_call_name and
 * kms_call_default_errno, so its entries must stay in KmsCall order.
 */
#include "platform/virtual_kms_description.h"

#include <cerrno>

#include "platform/description_text.h"

namespace platform {
namespace {

// The bounds parse_mode enforces; its error message quotes them as text, so a change here must be
// made there too.
constexpr unsigned kMaxSide = 16384;
constexpr unsigned kMaxRefresh = 1000;

struct CallInfo {
    const char* name;
    int err;
};

// Indexed by KmsCall. The errors are the kernel's for the usual cause: master held elsewhere
// (EBUSY), no memory for a buffer, a flip or mode the device refuses (EINVAL).
constexpr CallInfo kCalls[] = {
    {"open", EACCES},   {"busid", ENODEV}, {"master", EBUSY},    {"resources", EIO},
    {"connector", EIO}, {"encoder", EIO},  {"crtc", EIO},        {"setcrtc", EINVAL},
    {"dumb", ENOMEM},   {"map", ENOMEM},   {"destroydumb", EIO}, {"addfb", EINVAL},
    {"rmfb", EIO},      {"flip", EINVAL},  {"wait", EIO},        {"event", EIO},
};
// This catches a missing or extra entry only; two entries swapped would still compile and give
// calls the wrong name and errno.
static_assert(sizeof kCalls / sizeof kCalls[0] == static_cast<size_t>(KmsCall::count),
              "one entry per call");

// Stores the reason only when the caller asked for one, and always returns -1 so callers can
// return it directly.
int fail(std::string* error, const std::string& reason) {
    if (error) *error = reason;
    return -1;
}

// Suffix markers are taken off the end in any order, so "1280x720@50*!" sets preferred and lit and
// leaves "1280x720@50". Without '@' the refresh keeps the struct's 60.
int parse_mode(const std::string& text, VirtualKmsMode* mode, std::string* error) {
    std::string body = text;
    while (!body.empty() && (body.back() == '*' || body.back() == '!')) {
        (body.back() == '*' ? mode->preferred : mode->lit) = true;
        body.pop_back();
    }
    std::vector<std::string> rate = split_spec(body, '@');
    std::vector<std::string> sides = split_spec(rate[0], 'x');
    // Rejects, for example, "1920x1080@60@5" (two '@') and "1920x1080x2" (three sides).
    if (rate.size() > 2 || sides.size() != 2 || !parse_spec_unsigned(sides[0], &mode->width) ||
        !parse_spec_unsigned(sides[1], &mode->height) ||
        (rate.size() == 2 && !parse_spec_unsigned(rate[1], &mode->refresh))) {
        return fail(error, "bad virtual KMS mode \"" + text + "\", expected WxH[@R][*][!]");
    }
    // Range is checked after parsing, so "@0" or "0x480" parse as numbers and are refused here.
    if (mode->width == 0 || mode->height == 0 || mode->width > kMaxSide ||
        mode->height > kMaxSide || mode->refresh == 0 || mode->refresh > kMaxRefresh) {
        return fail(error, "virtual KMS mode \"" + text +
                               "\" out of range (sides 1 to 16384, refresh 1 to 1000 Hz)");
    }
    return 0;
}

// The second field counts as STATUS only when it is one of the three words; otherwise it is the
// mode list. So "HDMI-A-1:1920x1080" gives two fields, next stays 1, and the modes are
// "1920x1080", while "DP-1:disconnected" sets the status and adds no mode.
int parse_connector(const std::string& value, VirtualKmsConnector* connector, std::string* error) {
    std::vector<std::string> fields = split_spec(value, ':');
    if (fields[0].empty() || fields.size() > 3) {
        return fail(error, "bad virtual KMS connector \"" + value +
                               "\", expected NAME[:STATUS][:MODE+MODE...]");
    }
    connector->name = fields[0];
    size_t next = 1;
    if (next < fields.size() && (fields[next] == "connected" || fields[next] == "disconnected" ||
                                 fields[next] == "unknown")) {
        connector->status = fields[next++];
    }
    if (next < fields.size()) {
        // Fields are still left after the modes field only when field 1 was not a status word but
        // a third field followed, as in "X:bogus:640x480". The message therefore names field 1
        // ("bogus").
        if (next + 1 != fields.size()) {
            return fail(error, "unknown virtual KMS connector status \"" + fields[1] + "\"");
        }
        bool lit = false;
        bool preferred = false;
        for (const std::string& text : split_spec(fields[next], '+')) {
            VirtualKmsMode mode;
            if (parse_mode(text, &mode, error) != 0) return -1;
            // A second '!' or '*' on the same connector is refused when it is reached; the first
            // one stays in effect until then.
            if ((mode.lit && lit) || (mode.preferred && preferred)) {
                return fail(error, "virtual KMS connector " + connector->name +
                                       " has more than one " + (mode.lit ? "lit" : "preferred") +
                                       " mode");
            }
            lit = lit || mode.lit;
            preferred = preferred || mode.preferred;
            connector->modes.push_back(mode);
        }
        // With no '*' anywhere, the first mode listed becomes preferred, so a connector with modes
        // has exactly one.
        if (!preferred) connector->modes[0].preferred = true;
    }
    return 0;
}

// Both flags are cleared first, so the list replaces the default rather than adding to it:
// "formats=rgb565" allows only rgb565. A later formats item replaces an earlier one.
int parse_formats(const std::string& value, VirtualKmsSpec* spec, std::string* error) {
    spec->xrgb8888 = spec->rgb565 = false;
    for (const std::string& name : split_spec(value, '+')) {
        if (name == "xrgb8888") {
            spec->xrgb8888 = true;
        } else if (name == "rgb565") {
            spec->rgb565 = true;
        } else {
            return fail(error, "unknown virtual KMS format \"" + name + "\" (xrgb8888, rgb565)");
        }
    }
    return 0;
}

// Splits on ':' first and then on '@' in what comes before it, so "flip@3:5" gives call "flip",
// AFTER 3 and errno 5. An unknown call name gets an error listing every name in kCalls.
int parse_fault(const std::string& value, VirtualKmsFault* fault, std::string* error) {
    std::vector<std::string> err = split_spec(value, ':');
    std::vector<std::string> after = split_spec(err[0], '@');
    size_t call = 0;
    while (call < static_cast<size_t>(KmsCall::count) && after[0] != kCalls[call].name) ++call;
    if (call == static_cast<size_t>(KmsCall::count)) {
        std::string names;
        for (const CallInfo& info : kCalls)
            names += std::string(names.empty() ? "" : ", ") + info.name;
        return fail(error, "unknown virtual KMS call \"" + after[0] + "\" (" + names + ")");
    }
    fault->call = static_cast<KmsCall>(call);
    fault->err = kCalls[call].err;
    unsigned after_count = 0;
    unsigned err_number = 0;
    // Allows at most one '@' and one ':'. AFTER may be any unsigned value, including 0, but ERRNO
    // must be positive, so "flip:0" is refused.
    bool good = err.size() <= 2 && after.size() <= 2 &&
                (after.size() < 2 || parse_spec_unsigned(after[1], &after_count)) &&
                (err.size() < 2 || (parse_spec_unsigned(err[1], &err_number) && err_number > 0));
    if (!good) {
        return fail(error,
                    "bad virtual KMS fault \"" + value + "\", expected CALL[@AFTER][:ERRNO]");
    }
    fault->after = static_cast<int>(after_count);
    if (err.size() == 2) fault->err = static_cast<int>(err_number);
    return 0;
}

// "held" is the only item without '='; every other item needs one. "conn" and "fail" items add to
// the spec, while a repeated "pci" or "log" replaces the earlier value.
int parse_item(const std::string& item, VirtualKmsSpec* spec, std::string* error) {
    size_t equals = item.find('=');
    std::string name = item.substr(0, equals);
    std::string value = equals == std::string::npos ? "" : item.substr(equals + 1);
    if (equals == std::string::npos) {
        if (name != "held") return fail(error, "unknown virtual KMS option \"" + item + "\"");
        spec->held = true;
        return 0;
    }
    if (name == "conn") {
        VirtualKmsConnector connector;
        if (parse_connector(value, &connector, error) != 0) return -1;
        // Connector names must be unique within one SPEC; the check runs after the new connector
        // has parsed in full.
        for (const VirtualKmsConnector& other : spec->connectors) {
            if (other.name == connector.name) {
                return fail(error, "virtual KMS connector " + connector.name + " named twice");
            }
        }
        spec->connectors.push_back(connector);
        return 0;
    }
    if (name == "formats") return parse_formats(value, spec, error);
    if (name == "fail") {
        VirtualKmsFault fault;
        if (parse_fault(value, &fault, error) != 0) return -1;
        spec->faults.push_back(fault);
        return 0;
    }
    // pci and log share the empty-value check; only pci also refuses '/'.
    if (name == "pci" || name == "log") {
        if (value.empty() || (name == "pci" && value.find('/') != std::string::npos)) {
            return fail(error, "virtual KMS option \"" + item + "\" needs a value" +
                                   (name == "pci" ? " without '/'" : ""));
        }
        (name == "pci" ? spec->pci : spec->log_path) = value;
        return 0;
    }
    return fail(error, "unknown virtual KMS option \"" + item + "\"");
}

}  // namespace

// Both lookups index kCalls by the enum's value; KmsCall::count itself is past the table's end.
const char* kms_call_name(KmsCall call) { return kCalls[static_cast<size_t>(call)].name; }

int kms_call_default_errno(KmsCall call) { return kCalls[static_cast<size_t>(call)].err; }

int parse_virtual_kms_spec(const char* text, VirtualKmsSpec* spec, std::string* error) {
    // A null or empty text is refused before splitting, with the same kind of one-line reason as
    // every other failure.
    if (!text || !*text) return fail(error, "empty virtual KMS SPEC, expected conn=NAME:MODES,...");
    VirtualKmsSpec parsed;
    for (const std::string& item : split_spec(text, ',')) {
        if (parse_item(item, &parsed, error) != 0) return -1;
    }
    // Checked only once every item is read, so conn items may come anywhere in the SPEC.
    if (parsed.connectors.empty()) {
        return fail(error, "virtual KMS SPEC names no connector (conn=NAME:MODES)");
    }
    *spec = parsed;
    return 0;
}

}  // namespace platform
