/*
 * Serves tests from a thread of its own: the constructor reads the whole file into memory, binds a
 * listener on a kernel-chosen loopback port and starts run. run accepts one connection at a time
 * and, by mode, holds it, answers it through answer, or both. The destructor sets stop_ and joins
 * before closing the listener, so the thread never polls a closed descriptor.
 */
#include "common/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace test_common {
namespace {
// However a test goes, the server never outlives this.
constexpr auto kLongestLife = std::chrono::seconds(60);

// Port 0 lets the kernel pick a free port, and getsockname reads back which one, so tests never
// collide. On any failure the socket is closed and -1 returned.
int listen_on_loopback(int* port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

// Sends until everything is out or the peer is gone; MSG_NOSIGNAL keeps a hung-up client from
// raising SIGPIPE in the test process.
void send_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}
}  // namespace

LocalHttpServer::LocalHttpServer(mode how, const std::string& file) : how_(how) {
    if (!file.empty()) {
        std::ifstream in(file, std::ios::binary);
        body_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    listen_fd_ = listen_on_loopback(&port_);
    thread_ = std::thread([this] { run(); });
}

LocalHttpServer::~LocalHttpServer() {
    stop_ = true;
    thread_.join();
    if (listen_fd_ >= 0) close(listen_fd_);
}

std::string LocalHttpServer::url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
}

void LocalHttpServer::run() {
    const auto end = std::chrono::steady_clock::now() + kLongestLife;
    std::vector<int> held;  // hang: connections kept open, unanswered
    while (!stop_ && listen_fd_ >= 0 && std::chrono::steady_clock::now() < end) {
        pollfd p{listen_fd_, POLLIN, 0};
        // The 50 ms poll timeout is what lets the loop notice stop_ and the life limit when no
        // client comes.
        if (poll(&p, 1, 50) <= 0) continue;
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++requests_;
        // hang keeps the connection without reading a byte; stall answers first and then keeps it,
        // so the client never sees end of file. Both kinds are closed only when the loop ends.
        if (how_ == mode::hang) {
            held.push_back(fd);
            continue;
        }
        answer(fd);
        if (how_ == mode::stall) {
            held.push_back(fd);
            continue;
        }
        close(fd);
    }
    for (int fd : held) close(fd);
}

void LocalHttpServer::answer(int fd) {
    std::string request;
    char buf[1024];
    // Reads until the blank line that ends the headers, capped at 16384 bytes; a client that is
    // silent for 2 s, or gone, gets no reply at all.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) return;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        request.append(buf, static_cast<size_t>(n));
    }
    if (how_ == mode::redirect) {
        const size_t path = request.find(' ');
        const std::string target =
            path == std::string::npos
                ? "/"
                : request.substr(path + 1, request.find(' ', path + 1) - path - 1);
        const std::string head =
            "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string(port_) + target +
            "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        send_all(fd, head.data(), head.size());
        return;
    }
    size_t from = 0;
    const size_t range = request.find("Range: bytes=");
    // Only the start of the range is read (13 is the length of the header text), and the reply
    // always runs to the end of the file. Example: a 1000-byte file and Range: bytes=400-499 give
    // 206, Content-Range bytes 400-999/1000 and 600 bytes.
    if (range != std::string::npos) from = std::strtoull(request.c_str() + range + 13, nullptr, 10);
    if (from > body_.size()) from = body_.size();
    const size_t length = body_.size() - from;
    std::ostringstream head;
    if (range != std::string::npos && how_ == mode::serve) {
        head << "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " << from << "-"
             << (body_.size() ? body_.size() - 1 : 0) << "/" << body_.size() << "\r\n";
    } else {
        from = 0;
        head << "HTTP/1.1 200 OK\r\n";
    }
    head << "Content-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\n"
         << "Content-Length: " << (body_.size() - from) << "\r\nConnection: close\r\n\r\n";
    const std::string h = head.str();
    send_all(fd, h.data(), h.size());
    // cut announces the whole length but sends half, so a 1000-byte file gives Content-Length 1000
    // and 500 bytes before run closes the connection.
    const size_t send = how_ == mode::cut     ? body_.size() / 2
                        : how_ == mode::stall ? std::min<size_t>(100, length)
                                              : length;
    send_all(fd, body_.data() + from, send);
}

// The listener is closed again before returning, so nothing stays bound to the port it was given.
int refused_port() {
    int port = 0;
    int fd = listen_on_loopback(&port);
    if (fd >= 0) close(fd);
    return port;
}

}  // namespace test_common
