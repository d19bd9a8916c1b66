// One control request line in, one line of JSON out (snapshot: that line, then the picture's
// bytes). Kept apart from the socket so it can be exercised (and fuzzed) without one. What a
// request does is the handler table's business.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One member of the status reply: a JSON number or a JSON string.
struct control_status_member {
    std::string name;
    std::string value;
    bool number;
};

// How a request that changes something came out.
enum class control_outcome {
    done,     // {"ok":true}
    refused,  // nothing changed; the reason is the reply's error
    failed,   // tried and failed; the reason is the reply's error
};

// Where `next`, `previous` and `goto N` move a playlist.
enum class control_move { next, previous, to };

// What the requests do, filled by the process that serves the socket. A null entry refuses its
// request.
struct control_handlers {
    // The status reply's members, in order.
    void (*status)(std::vector<control_status_member>* members);
    // set NAME=VALUE, given the text after "set ".
    control_outcome (*set)(const std::string& pair, std::string* reason);
    // start: the named item.
    control_outcome (*start)(std::string* reason);
    // reset: the item's connection.
    void (*reset)();
    // next, previous, goto N (n from 1): another entry of the playing playlist.
    control_outcome (*move)(control_move how, size_t n, std::string* reason);
    // snapshot: a PNG of what the screen shows into *png.
    control_outcome (*snapshot)(std::string* png, std::string* reason);
};

void control_handlers_install(const control_handlers& handlers);

// Handles one request (without its line ending) and sets *reply to the JSON reply, without a
// newline. Returns 1 when the request may have changed the item or the settings (set, start,
// reset, next, previous, goto), else 0.
int handle_request_line(const char* line, size_t length, std::string* reply);
// The same, for a client that takes binary answers: a snapshot's reply line is
// {"ok":true,"type":"image/png","bytes":N} and *payload gets the N bytes that follow the line.
// Every other request leaves *payload empty.
int handle_request(const char* line, size_t length, std::string* reply, std::string* payload);
