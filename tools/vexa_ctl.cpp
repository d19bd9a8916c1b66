// vexa_ctl: sends one request to a running driver's control socket and prints the reply.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/paths/metadir_paths.h"
#include "vexa_version.h"

namespace {
constexpr int kReplyTimeoutMs = 5000;

void print_usage(FILE* to) {
    std::fprintf(to,
                 "usage: vexa_ctl [--sock PATH | --file CONF [--meta DIR]] status | set NAME VALUE "
                 "| start | reset | next | previous | goto N | snapshot FILE.png; vexa_ctl "
                 "--version\n");
}

// Words that do not make a request.
int usage() {
    print_usage(stderr);
    return 2;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "vexa_ctl: %s\n", message.c_str());
    return 1;
}

// Builds the request line from the command words; empty when they do not form one.
std::string request_from(int argc, char** argv, int first) {
    const int words = argc - first;
    if (words < 1) return {};
    const std::string command = argv[first];
    if ((command == "status" || command == "start" || command == "reset" || command == "next" ||
         command == "previous") &&
        words == 1)
        return command;
    if (command == "goto" && words == 2) {
        const std::string n = argv[first + 1];
        if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) return {};
        return "goto " + n;
    }
    if (command == "snapshot" && words == 2 && argv[first + 1][0] != '\0') return command;
    if (command == "set" && words == 3) {
        const std::string name = argv[first + 1], value = argv[first + 2];
        if (name.empty() || name.find_first_of("=\r\n") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos)
            return {};
        return "set " + name + "=" + value;
    }
    return {};
}

// Waits for more of the reply and appends it: 1, or 0 when the connection closed, -1 on timeout or
// error.
int read_more(int fd, std::string* reply) {
    char buffer[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, kReplyTimeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return -1;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0 ? 0 : -1;
        reply->append(buffer, static_cast<size_t>(n));
        return 1;
    }
}

// Reads one line of reply (without its newline); what came after it goes to *rest. False on
// timeout or a closed connection.
bool read_reply(int fd, std::string* reply, std::string* rest) {
    for (;;) {
        const size_t newline = reply->find('\n');
        if (newline != std::string::npos) {
            rest->assign(*reply, newline + 1, std::string::npos);
            reply->resize(newline);
            return true;
        }
        const int more = read_more(fd, reply);
        if (more < 0) return false;
        if (more == 0) return !reply->empty();
    }
}

// The bytes a snapshot's reply line announces ("bytes":N), read after the line into *data.
bool read_payload(int fd, const std::string& line, std::string* data) {
    const std::string key = "\"bytes\":";
    const size_t at = line.find(key);
    if (at == std::string::npos) return false;
    char* end = nullptr;
    const unsigned long long size = std::strtoull(line.c_str() + at + key.size(), &end, 10);
    if (end == line.c_str() + at + key.size()) return false;
    while (data->size() < size)
        if (read_more(fd, data) != 1) return false;
    return data->size() == size;
}

// Writes the picture as the calling user: to a temporary beside the file, then renamed over it.
int write_picture(const std::string& path, const std::string& data) {
    const std::string temp = path + ".tmp" + std::to_string(getpid());
    FILE* file = std::fopen(temp.c_str(), "wb");
    if (!file) return fail("cannot create " + temp + ": " + std::strerror(errno));
    const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        std::remove(temp.c_str());
        return fail("cannot write " + path + ": " + std::strerror(error));
    }
    return 0;
}

// A value of the status file ("pid", "ready"); empty when absent.
std::string status_value(const std::string& status, const std::string& name) {
    const std::string key = name + "=";
    for (size_t at = 0; at < status.size();) {
        const size_t end = std::min(status.find('\n', at), status.size());
        if (status.compare(at, key.size(), key) == 0)
            return status.substr(at + key.size(), end - at - key.size());
        at = end + 1;
    }
    return {};
}

// Nothing answers at the socket: tells from the status file whether the driver stopped, or died
// while its status file still claims it ready.
int not_running(const std::string& metadir, const std::string& sock, int connect_error) {
    std::string status;
    if (FILE* file = std::fopen((metadir + "/status").c_str(), "r")) {
        char buffer[4096];
        status.assign(buffer, std::fread(buffer, 1, sizeof buffer, file));
        std::fclose(file);
    }
    const std::string pid = status_value(status, "pid");
    const std::string ready = status_value(status, "ready");
    const long number = pid.empty() ? 0 : std::strtol(pid.c_str(), nullptr, 10);
    if (number > 0 && kill(static_cast<pid_t>(number), 0) != 0 && errno == ESRCH && ready == "1")
        return fail("the driver is not running: pid " + pid +
                    " has gone without stopping (its status file still says ready)");
    if (ready == "0")
        return fail("the driver is not running (stopped: " + status_value(status, "text") + ")");
    return fail("the driver is not running: cannot connect to " + sock + ": " +
                std::strerror(connect_error));
}
// The caller's own default directory, or else the one a driver run as a service keeps whoever
// runs it (root's default, /run/vexa/NAME), when only that one holds a socket.
std::string default_metadir(const std::string& name) {
    const std::string own = vexa_default_metadir(name, geteuid(), std::getenv("XDG_RUNTIME_DIR"));
    const std::string service = vexa_default_metadir(name, 0, nullptr);
    struct stat st;
    if (own != service && lstat(vexa_default_socket(own).c_str(), &st) != 0 && errno == ENOENT &&
        lstat(vexa_default_socket(service).c_str(), &st) == 0)
        return service;
    return own;
}
}  // namespace

int main(int argc, char** argv) {
    std::string sock, file, meta;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i += 2) {
        const std::string option = argv[i];
        if (option == "--version") {
            std::printf("vexa_ctl %s\n", VEXA_VERSION);
            return 0;
        }
        if (option == "--help" || option == "-h") {
            print_usage(stdout);
            return 0;
        }
        if (i + 1 >= argc) return usage();
        if (option == "--sock") {
            sock = argv[i + 1];
        } else if (option == "--file") {
            file = argv[i + 1];
        } else if (option == "--meta") {
            meta = argv[i + 1];
        } else {
            return usage();
        }
    }
    const std::string request = request_from(argc, argv, i);
    if (request.empty() || (!sock.empty() && !file.empty()) || (sock.empty() && file.empty()))
        return usage();
    if (sock.empty()) {
        const std::string name = vexa_config_name(file.c_str());
        if (name.empty()) return fail("no configuration file name in '" + file + "'");
        if (meta.empty()) meta = default_metadir(name);
        sock = vexa_default_socket(meta);
    }

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (sock.size() > vexa_max_socket_path) return fail("socket path too long: " + sock);
    std::memcpy(address.sun_path, sock.c_str(), sock.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(std::string("cannot create a socket: ") + std::strerror(errno));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        // Without --meta or --file the metadata directory is taken to be the socket's own.
        if (meta.empty()) {
            const size_t slash = sock.find_last_of('/');
            meta = slash == std::string::npos ? "." : sock.substr(0, slash + 1);
        }
        if (error == ECONNREFUSED || error == ENOENT) return not_running(meta, sock, error);
        return fail("cannot connect to " + sock + ": " + std::strerror(error));
    }
    const std::string line = request + "\n";
    const bool sent =
        send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
    const int send_error = errno;
    // A driver that refuses the connection (too many clients) says why before it closes: its
    // reason is worth more than the broken pipe the send then meets.
    std::string reply, rest;
    const bool got = read_reply(fd, &reply, &rest);
    const bool picture = got && request == "snapshot" && reply.compare(0, 9, "{\"error\":") != 0;
    const bool whole = picture && read_payload(fd, reply, &rest);
    close(fd);
    if (!got && !sent)
        return fail("cannot send the request: " + std::string(std::strerror(send_error)));
    if (!got) return fail("no reply from " + sock);
    if (reply.compare(0, 9, "{\"error\":") == 0) return fail("the driver answered " + reply);
    if (picture) {
        if (!whole) return fail("the picture broke off: " + reply);
        if (write_picture(argv[i + 1], rest) != 0) return 1;
    }
    std::printf("%s\n", reply.c_str());
    return 0;
}
