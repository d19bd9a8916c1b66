/*
 * Turns one control request line into one JSON reply. It trims blanks, matches the text against
 * the known requests and calls the matching entry of the handler table that
 * control_handlers_install copied into g_handlers. Requests that change something map the
 * handler's outcome to a reply and a return of 1 or 0. A missing handler counts as refused and
 * keeps the default reason. "snapshot" is served only when the caller passes a payload string;
 * otherwise it is an unknown request.
 */
#include "control/control_requests.h"

#include <vector>

#include "control/json_text.h"

namespace {
// Zero-initialised, so every handler is null until control_handlers_install runs, and each request
// is then refused with its default reason.
control_handlers g_handlers = {};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void error_reply(std::string* reply, const std::string& message) {
    reply->assign("{\"error\":");
    json_append_string(reply, message);
    reply->push_back('}');
}

void status_reply(std::string* reply) {
    std::vector<control_status_member> members;
    if (g_handlers.status) g_handlers.status(&members);
    reply->assign("{");
    for (const control_status_member& m : members) {
        // A size above 1 means a member follows the opening brace, so every member but the first
        // gets a comma before it.
        if (reply->size() > 1) reply->push_back(',');
        json_append_string(reply, m.name);
        reply->push_back(':');
        if (m.number) {
            // Number members go in unquoted, so the handler must give text that is already a valid
            // JSON number.
            reply->append(m.value);
        } else {
            json_append_string(reply, m.value);
        }
    }
    reply->push_back('}');
}

// The reply to a request that changes something; 1 when something may have changed.
int outcome_reply(control_outcome outcome, const std::string& reason, std::string* reply) {
    if (outcome == control_outcome::done) {
        reply->assign("{\"ok\":true}");
        return 1;
    }
    error_reply(reply, reason);
    // A failed attempt may have changed something part way and returns 1; a refusal changed
    // nothing and returns 0.
    return outcome == control_outcome::failed ? 1 : 0;
}

int set_reply(const std::string& text, std::string* reply) {
    // The reply uses this reason when no handler is installed, or when the handler leaves it
    // unchanged.
    std::string reason = "settings are not accepted yet";
    const control_outcome outcome =
        g_handlers.set ? g_handlers.set(text, &reason) : control_outcome::refused;
    return outcome_reply(outcome, reason, reply);
}
// A number from 1, of at most nine digits.
bool entry_number(const std::string& text, size_t* n) {
    size_t begin = 0;
    while (begin < text.size() && is_blank(text[begin])) ++begin;
    // Trailing blanks were already trimmed by handle_request. Nine digits cap the value at
    // 999,999,999, so it cannot overflow. For example, "12" gives 12, while "0", "1a" and "" all
    // fail.
    if (begin == text.size() || text.size() - begin > 9) return false;
    size_t value = 0;
    for (size_t i = begin; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + static_cast<size_t>(text[i] - '0');
    }
    if (value == 0) return false;
    *n = value;
    return true;
}

// The picture follows the line: its length in the line says where it ends.
void snapshot_reply(std::string* reply, std::string* payload) {
    std::string reason = "snapshots are not available";
    const control_outcome outcome =
        g_handlers.snapshot ? g_handlers.snapshot(payload, &reason) : control_outcome::refused;
    if (outcome != control_outcome::done) {
        // The payload is emptied on failure, so no picture bytes follow an error line.
        payload->clear();
        error_reply(reply, reason);
        return;
    }
    reply->assign(
        "{\"ok\":true,\"type\":\"image/png\",\"bytes\":" + std::to_string(payload->size()) + "}");
}
}  // namespace

void control_handlers_install(const control_handlers& handlers) { g_handlers = handlers; }

int handle_request_line(const char* line, size_t length, std::string* reply) {
    return handle_request(line, length, reply, nullptr);
}

int handle_request(const char* line, size_t length, std::string* reply, std::string* payload) {
    reply->clear();
    if (payload) payload->clear();
    // A null line is read as empty, and it ends as "unknown request".
    if (!line) length = 0;
    size_t begin = 0, end = length;
    while (begin < end && is_blank(line[begin])) ++begin;
    while (end > begin && is_blank(line[end - 1])) --end;
    // The request is a trimmed copy; for example, "  status\r" becomes "status".
    const std::string request(line ? line + begin : "", end - begin);

    if (request == "status") {
        status_reply(reply);
        return 0;
    }
    // "set " with nothing after it passes empty text to the handler, but "set" alone is an unknown
    // request.
    if (request.compare(0, 4, "set ") == 0) return set_reply(request.substr(4), reply);
    if (request == "start") {
        std::string reason = "no item to start";
        const control_outcome outcome =
            g_handlers.start ? g_handlers.start(&reason) : control_outcome::refused;
        return outcome_reply(outcome, reason, reply);
    }
    if (request == "reset") {
        // Reset always replies ok and returns 1, even when no handler is installed.
        if (g_handlers.reset) g_handlers.reset();
        reply->assign("{\"ok\":true}");
        return 1;
    }
    if (request == "next" || request == "previous" || request.compare(0, 5, "goto ") == 0) {
        control_move how = request == "next"       ? control_move::next
                           : request == "previous" ? control_move::previous
                                                   : control_move::to;
        size_t n = 0;
        // substr(5) is in range here because "goto " matched five characters.
        if (how == control_move::to && !entry_number(request.substr(5), &n)) {
            error_reply(reply, "goto needs an entry number (1 for the first)");
            return 0;
        }
        std::string reason = "no playlist plays";
        const control_outcome outcome =
            g_handlers.move ? g_handlers.move(how, n, &reason) : control_outcome::refused;
        return outcome_reply(outcome, reason, reply);
    }
    // Without a payload string, "snapshot" falls through to the unknown-request reply.
    if (request == "snapshot" && payload) {
        snapshot_reply(reply, payload);
        return 0;
    }
    error_reply(reply, "unknown request");
    return 0;
}
