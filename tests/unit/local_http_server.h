/*
 * Serves one request per connection. The constructor binds the socket and starts an acceptor
 * thread, which gives each client a thread of its own; that thread reads the request head, records
 * it, finds the handler for the path and sends the response. Handlers, recorded requests and the
 * list of connection threads are shared under m_mutex. The waiting loops check m_stopping at short
 * intervals, so the destructor can join the threads.
 */
#pragma once

// A real HTTP/1.1 server on a free port of 127.0.0.1, for tests of clients:
// every request is recorded, and each path answers as the test says, also
// slowly, endlessly or by closing the connection.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tessaly::testing {

// Only the request line and headers are kept; a request body is not recorded.
struct HttpRequest {
    std::string method;
    // The request target as sent ("/a/b?c").
    std::string target;
    // Names lower-cased.
    std::map<std::string, std::string> headers;
};

// Left at its defaults this is an empty 200 answer. The delay is waited out before hang_up is
// looked at, so the two together close the connection late. With endless_piece set, body is not
// sent.
struct HttpResponse {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Sends no Content-Length and keeps sending this forever.
    std::string endless_piece;
    // The pause after each endless piece: a server that trickles.
    std::chrono::milliseconds piece_interval { 0 };
    // Waits this long before answering.
    std::chrono::milliseconds delay { 0 };
    // Closes the connection without answering.
    bool hang_up = false;
};

class LocalHttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    LocalHttpServer()
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose a free port; getsockname below reads back which one it
        // was.
        address.sin_port = 0;
        if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_socket, 64) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        socklen_t length = sizeof address;
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Started last, when the socket is listening and every member is constructed, including
        // those declared after m_acceptor. Clients that connect before the thread runs wait in the
        // listen queue.
        m_acceptor = std::thread([this] { accept_loop(); });
    }

    // The threads hold a pointer to this object, so it must stay where it is.
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    ~LocalHttpServer()
    {
        m_stopping = true;
        // The acceptor goes first, so that no connection can be added once the list is taken.
        m_acceptor.join();
        std::vector<std::thread> connections;
        {
            std::lock_guard lock(m_mutex);
            connections.swap(m_connections);
        }
        // Joined without the lock: a connection thread may still need m_mutex in serve(), and
        // holding it here would deadlock.
        for (auto& connection : connections)
            connection.join();
        close(m_socket);
    }

    std::uint16_t port() const { return m_port; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    // Answers requests whose path (without the query) is `path`.
    void on(const std::string& path, Handler handler)
    {
        // A later call for the same path replaces the earlier handler, also while the server is
        // running.
        std::lock_guard lock(m_mutex);
        m_handlers[path] = std::move(handler);
    }
    void on(const std::string& path, HttpResponse response)
    {
        on(path, [response](const HttpRequest&) { return response; });
    }

    // Returns a copy, since connection threads may add to the list at any moment.
    std::vector<HttpRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void accept_loop()
    {
        while (!m_stopping) {
            pollfd listening { m_socket, POLLIN, 0 };
            // The 50 ms limit lets the loop notice m_stopping; a plain accept would block until
            // another client came.
            if (poll(&listening, 1, 50) <= 0)
                continue;
            int client = accept(m_socket, nullptr, nullptr);
            if (client < 0)
                continue;
            // Finished threads stay in the list too, until the destructor joins them.
            std::lock_guard lock(m_mutex);
            m_connections.emplace_back([this, client] {
                serve(client);
                // Closed here because serve() has several early returns.
                close(client);
            });
        }
    }

    bool read_request(int client, HttpRequest& request)
    {
        std::string data;
        char buffer[4096];
        // The head can arrive in several pieces, so reading goes on until the blank line that ends
        // it.
        while (data.find("\r\n\r\n") == std::string::npos) {
            pollfd readable { client, POLLIN, 0 };
            if (m_stopping || poll(&readable, 1, 50) < 0)
                return false;
            // Nothing happened within the 50 ms: go round and check m_stopping again. A hang-up is
            // let through so that recv can report the end.
            if (!(readable.revents & (POLLIN | POLLHUP)))
                continue;
            auto got = recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                return false;
            data.append(buffer, static_cast<std::size_t>(got));
        }
        auto line_end = data.find("\r\n");
        auto request_line = data.substr(0, line_end);
        auto first_space = request_line.find(' ');
        auto second_space = request_line.find(' ', first_space + 1);
        request.method = request_line.substr(0, first_space);
        // For "GET /a/b?c HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters
        // from 4 on, "/a/b?c".
        request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
        auto at = line_end + 2;
        while (true) {
            auto end = data.find("\r\n", at);
            // An empty line (end == at) closes the headers.
            if (end == at || end == std::string::npos)
                break;
            auto line = data.substr(at, end - at);
            auto colon = line.find(':');
            auto name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            auto value = line.substr(colon + 1);
            // A value of nothing but spaces becomes empty: the search gives npos, and the erase
            // then takes everything.
            value.erase(0, value.find_first_not_of(' '));
            // If a header is repeated, the last value wins.
            request.headers[name] = value;
            at = end + 2;
        }
        return true;
    }

    bool send_all(int client, const std::string& data)
    {
        std::size_t sent = 0;
        while (sent < data.size()) {
            // May take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that has
            // gone into an error return; otherwise SIGPIPE would by default end the test process.
            auto wrote = send(client, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (wrote <= 0)
                return false;
            sent += static_cast<std::size_t>(wrote);
        }
        return true;
    }

    void serve(int client)
    {
        HttpRequest request;
        if (!read_request(client, request))
            return;
        // Copied under the lock but called after it is released, so a handler may itself call
        // requests() or on(), and a slow one holds up nobody else.
        Handler handler;
        {
            std::lock_guard lock(m_mutex);
            // Recorded before the answer is chosen, so requests that end in a 404 or a hang-up are
            // listed too.
            m_requests.push_back(request);
            auto found = m_handlers.find(request.target.substr(0, request.target.find('?')));
            if (found != m_handlers.end())
                handler = found->second;
        }
        HttpResponse response;
        if (handler) {
            response = handler(request);
        } else {
            response.status = 404;
            response.reason = "Not Found";
        }
        // Sleeps in steps of 10 ms to notice a stop, so a delay is rounded up: 25 ms takes three
        // steps.
        for (auto waited = std::chrono::milliseconds(0); waited < response.delay && !m_stopping;
             waited += std::chrono::milliseconds(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (response.hang_up || m_stopping)
            return;
        std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
        for (const auto& [name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        // An endless answer has no length to announce; 204 and 304 go without one as well.
        if (response.endless_piece.empty() && response.status != 204 && response.status != 304)
            head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        if (!send_all(client, head))
            return;
        if (!response.endless_piece.empty()) {
            // Ends when the client goes away, which makes send_all fail, or when the server stops.
            while (!m_stopping && send_all(client, response.endless_piece)) {
                for (auto waited = std::chrono::milliseconds(0); waited < response.piece_interval && !m_stopping;
                     waited += std::chrono::milliseconds(10))
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return;
        }
        send_all(client, response.body);
    }

    int m_socket = -1;
    std::uint16_t m_port = 0;
    // Atomic because the threads read it without taking m_mutex.
    std::atomic<bool> m_stopping { false };
    std::thread m_acceptor;
    // Guards the three members below; mutable so that the const requests() can lock it.
    mutable std::mutex m_mutex;
    std::vector<std::thread> m_connections;
    std::map<std::string, Handler> m_handlers;
    std::vector<HttpRequest> m_requests;
};

}
