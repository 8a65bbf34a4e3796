// Servers on 127.0.0.1 for the update check's tests: a listener that takes
// connections and never answers (the kernel completes the handshake on its
// backlog; nobody reads), and an HTTP server that answers every request with
// one fixed response and remembers the request lines it saw.
#ifndef REVENNA_TESTS_LOOPBACK_HTTP_H
#define REVENNA_TESTS_LOOPBACK_HTTP_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackListener {
public:
    LoopbackListener()
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(fd_, 4) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
    }
    ~LoopbackListener()
    {
        if (fd_ >= 0) close(fd_);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    // 0 when the listener could not be made.
    int port() const { return port_; }
    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

protected:
    int fd_ = -1;
    int port_ = 0;
};

class LoopbackHttpServer : public LoopbackListener {
public:
    // `status` as in the status line: "200 OK".
    LoopbackHttpServer(const std::string& status, const std::string& body)
        : status_(status), body_(body)
    {
        if (port_ > 0) thread_ = std::thread([this] { Serve(); });
    }
    ~LoopbackHttpServer()
    {
        if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
    }
    // The first line of every request seen, in order.
    std::vector<std::string> requests()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void Serve()
    {
        for (;;) {
            const int client = accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            std::string request;
            char buffer[1024];
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
                const ssize_t got = recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, static_cast<size_t>(got));
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(request.substr(0, request.find("\r\n")));
            }
            const std::string response =
                "HTTP/1.0 " + status_ +
                "\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body_.size()) +
                "\r\nConnection: close\r\n\r\n" + body_;
            size_t sent = 0;
            while (sent < response.size()) {
                const ssize_t n =
                    send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            close(client);
        }
    }

    std::string status_;
    std::string body_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

#endif
