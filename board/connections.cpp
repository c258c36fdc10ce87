// connections.cpp -- the board's connections: listening, accepting, caps per address and in all, a
// deadline for each whole request, and a stop that closes every connection at once
//
// httplib's own listen() hands each accepted socket to a fixed pool of threads that keeps it for the
// connection's whole life, times out each read on its own (a byte every few seconds holds a thread for
// ever), listens with a backlog of 5 and never learns the peer's address before its headers arrive. So
// the board accepts for itself: it knows the address at once, turns away a connection over its caps
// with a short 503, and gives every other one a thread of its own (the thread that accepted it, which
// goes back to accepting afterwards). httplib still parses and routes each
// request (Server::process_request, which it keeps for servers of its own kind), reading and writing
// through the Stream below, whose every read and write waits only until the request's deadline. An
// attacker thus holds at most its own address's few threads, each for one deadline, and never the
// threads other addresses are served on.
#include "board.h"
#include <httplib.h>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using steady = std::chrono::steady_clock;

// Requests one connection may carry before the board closes it.
const int REQUESTS_A_CONNECTION = 100;
// Connections the system may hold for the board before it accepts them: a burst of clients waits there
// instead of being reset (the system's somaxconn may lower it).
const int LISTEN_BACKLOG = 1024;
// Threads that have served a connection wait in accept for another, at most this many at once: starting
// a thread, and handing a connection from one thread to another, cost more than a short request.
const int IDLE_THREADS = 64;
// An answer goes out in one piece up to this size: a write each for its head and its body would be a
// packet each, and the second one could wait for the client's acknowledgement of the first.
const size_t ANSWER_PIECE = 64 << 10;

// The one routine httplib keeps for servers that read their own sockets, made callable here.
struct routes_of : httplib::Server {
    using httplib::Server::process_request;
};

// Waits until fd is ready for events or the deadline passes; false at the deadline.
bool wait_until(int fd, short events, steady::time_point deadline)
{
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steady::now()).count();
        if (left <= 0)
            return false;
        pollfd p = {fd, events, 0};
        int ready = poll(&p, 1, (int)std::min<long long>(left, 1000000));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// One accepted connection as httplib reads and writes it: buffered reads until the request's read
// deadline; writes gathered and sent whole before the next read and after the answer, until its deadline.
struct connection : httplib::Stream {
    int fd;
    std::string address;
    int port;
    std::chrono::seconds limit;     // of reading one request, and of writing one answer
    steady::time_point read_by, write_by;
    bool writing = false;           // what is written now began after the last read
    bool expired = false;           // a read missed its deadline
    bool close_after = false;       // the routes asked to close after this answer
    unsigned long long unread = 0;  // bytes of the request's body the routes left unread, still to come
    char buffer[4096];
    size_t start = 0, end = 0;
    mutable std::string out;        // written, not yet sent
    mutable bool failed = false;    // a send failed or missed its deadline: the connection is done
    mutable std::string local_address; // this end's, once asked
    mutable int local_port_number = 0;

    // Sends what is written; false when the connection is done.
    bool flush() const
    {
        for (size_t sent = 0; sent < out.size() && !failed;) {
            ssize_t n = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                sent += (size_t)n;
            else if ((n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) || !wait_until(fd, POLLOUT, write_by))
                failed = true;
        }
        out.clear();
        return !failed;
    }
    bool is_readable() const override { return start < end || (flush() && wait_until(fd, POLLIN, read_by)); }
    bool is_writable() const override { return !failed; }
    ssize_t read(char *to, size_t size) override
    {
        writing = false; // the answer's time begins at its first byte, not at a "100 Continue" before the body
        if (start == end) {
            if (!flush())
                return -1;
            ssize_t got;
            // Most often the bytes are there already: the wait is for when they are not.
            while ((got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) < 0 &&
                   (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                if (!wait_until(fd, POLLIN, read_by)) {
                    expired = true;
                    return -1;
                }
            if (got <= 0)
                return got;
            start = 0;
            end = (size_t)got;
        }
        size_t n = std::min(size, end - start);
        memcpy(to, buffer + start, n);
        start += n;
        return (ssize_t)n;
    }
    ssize_t write(const char *from, size_t size) override
    {
        if (!writing) {
            writing = true;
            write_by = steady::now() + limit;
        }
        out.append(from, size);
        if (out.size() >= ANSWER_PIECE && !flush())
            return -1;
        return (ssize_t)size;
    }
    // The body the routes left unread is taken and dropped before the close, within the request's deadline:
    // closed with bytes unread, the connection would be reset, and a client still sending might never read
    // the answer.
    void drop_unread()
    {
        char scrap[64 << 10];
        while (unread > 0 && wait_until(fd, POLLIN, read_by)) {
            // TCP drops the bytes without copying them.
            ssize_t n = recv(fd, scrap, (size_t)std::min<unsigned long long>(unread, sizeof scrap),
                             MSG_TRUNC | MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                break;
            unread -= n > 0 ? (unsigned long long)n : 0;
        }
    }
    void get_remote_ip_and_port(std::string &ip, int &remote_port) const override
    {
        ip = address;
        remote_port = port;
    }
    void get_local_ip_and_port(std::string &ip, int &local_port) const override
    {
        if (local_address.empty()) { // asked for every request: looked up once a connection
            sockaddr_storage local;
            socklen_t size = sizeof local;
            char host[NI_MAXHOST] = "", service[NI_MAXSERV] = "0";
            if (getsockname(fd, (sockaddr *)&local, &size) == 0)
                getnameinfo((sockaddr *)&local, size, host, sizeof host, service, sizeof service,
                            NI_NUMERICHOST | NI_NUMERICSERV);
            local_address = host;
            local_port_number = atoi(service);
        }
        ip = local_address;
        local_port = local_port_number;
    }
    socket_t socket() const override { return fd; }
};

thread_local connection *current; // the connection this thread serves

// What is open: every connection's socket, and how many each address holds. A socket leaves them under
// the lock before it is closed, so the stop, which shuts down what they hold, never touches a reused number.
std::mutex open_lock;
std::condition_variable all_closed;
std::set<int> open_sockets;
std::map<std::string, int> open_from;
int listening = -1;
bool stopping;
// The threads that serve connections: those waiting in accept for the next one, and all alive.
int accepting, threads;

void forget(int fd, const std::string &address)
{
    {
        std::lock_guard<std::mutex> held(open_lock);
        open_sockets.erase(fd);
        if (--open_from[address] == 0)
            open_from.erase(address);
        // Before the stop none open is common, and nobody waits for it. The stop waits for the threads
        // too, so it is not over before this close.
        if (stopping && open_sockets.empty())
            all_closed.notify_all();
    }
    // Out of the stop's reach now, and still this thread's number until the close: closed without the lock,
    // which other connections' threads wait for meanwhile.
    shutdown(fd, SHUT_RDWR);
    close(fd);
}

// A connection's life: requests one after another, each awaited for at most the idle time and then
// read whole within the request time.
void serve_one(routes_of &routes, const connection_limits &limits, int fd, const std::string &address, int port)
{
    connection c;
    c.fd = fd;
    c.address = address;
    c.port = port;
    c.limit = std::chrono::seconds(limits.request_seconds);
    current = &c;
    for (int served = 0; served < REQUESTS_A_CONNECTION; served++) {
        if (c.start == c.end && !wait_until(fd, POLLIN, steady::now() + std::chrono::seconds(limits.idle_seconds)))
            break;
        c.read_by = steady::now() + c.limit;
        bool closed = false;
        bool served_well = routes.process_request(c, served + 1 == REQUESTS_A_CONNECTION, closed, nullptr);
        if (!c.flush() || !served_well || closed || c.close_after || c.expired)
            break;
    }
    if (c.close_after && !c.failed)
        c.drop_unread();
    current = NULL;
    forget(fd, address);
}

void set_up_routes(routes_of &routes, const connection_limits &limits,
                   const std::function<void(httplib::Server &)> &set_up)
{
    set_up(routes);
    routes.set_keep_alive_max_count(REQUESTS_A_CONNECTION); // what its Keep-Alive header tells clients
    routes.set_keep_alive_timeout(limits.idle_seconds);
}

// A connection over a cap gets a short answer, if its socket takes it at once, and is closed.
void turn_away(int fd, const std::string &why)
{
    std::string body = "{\"error\":\"" + why + "\"}\n";
    std::string answer = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nRetry-After: 5\r\n"
                         "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    send(fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    close(fd);
}

// A connection thread's life: it accepts a connection and serves it, and again, while the threads
// already waiting in accept are few. A thread that accepts the last connection anyone waited for starts
// another to wait meanwhile, so a connection is never left for a thread to finish another (one that
// cannot be started is refused instead); no thread hands a connection to another.
void take_turns(int listener, routes_of &routes, const connection_limits &limits)
{
    std::unique_lock<std::mutex> held(open_lock);
    while (!stopping && accepting < IDLE_THREADS) {
        accepting++;
        held.unlock();
        sockaddr_storage peer;
        socklen_t size = sizeof peer;
        int fd = accept4(listener, (sockaddr *)&peer, &size, SOCK_CLOEXEC);
        int error = errno;
        char host[NI_MAXHOST] = "", service[NI_MAXSERV] = "0";
        if (fd >= 0) {
            getnameinfo((sockaddr *)&peer, size, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV);
            // The answer is gathered before it is written: nothing waits for more of it.
            int yes = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        }
        held.lock();
        accepting--;
        if (stopping) {
            if (fd >= 0)
                close(fd);
            break;
        }
        if (fd < 0) {
            held.unlock();
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) // until one closes
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            held.lock();
            continue;
        }
        std::string address = host;
        auto from = open_from.find(address);
        int mine = from == open_from.end() ? 0 : from->second;
        std::string refused = (int)open_sockets.size() >= limits.total ? "the board has all the connections it takes"
                              : limits.per_address && mine >= limits.per_address ? "too many connections from " + address
                                                                                  : "";
        if (refused.empty() && accepting == 0) {
            try {
                std::thread(take_turns, listener, std::ref(routes), std::cref(limits)).detach();
                threads++;
            } catch (const std::system_error &) { // no thread to be had
                refused = "the board has all the connections it takes";
            }
        }
        if (!refused.empty()) {
            held.unlock();
            turn_away(fd, refused);
            held.lock();
            continue;
        }
        open_sockets.insert(fd);
        open_from[address]++;
        held.unlock();
        serve_one(routes, limits, fd, address, atoi(service));
        held.lock();
    }
    if (--threads == 0 && stopping)
        all_closed.notify_all();
}

} // namespace

int listen_socket(const std::string &host, int port, int *bound_port)
{
    addrinfo hints = {}, *found = NULL;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (addrinfo *a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        int yes = 1;
        if (fd >= 0 && (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
                        bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, LISTEN_BACKLOG) != 0)) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    sockaddr_storage bound;
    socklen_t size = sizeof bound;
    char service[NI_MAXSERV] = "";
    if (fd >= 0 && (getsockname(fd, (sockaddr *)&bound, &size) != 0 ||
                    getnameinfo((sockaddr *)&bound, size, NULL, 0, service, sizeof service, NI_NUMERICSERV) != 0)) {
        close(fd);
        fd = -1;
    }
    *bound_port = atoi(service);
    return fd;
}

void serve_connections(int listener, const connection_limits &limits,
                       const std::function<void(httplib::Server &)> &set_up)
{
    routes_of routes;
    set_up_routes(routes, limits, set_up);
    std::unique_lock<std::mutex> held(open_lock);
    listening = listener;
    if (stopping) // stopped before it began
        shutdown(listener, SHUT_RDWR);
    threads++;
    std::thread(take_turns, listener, std::ref(routes), std::cref(limits)).detach();
    all_closed.wait(held, [] { return open_sockets.empty() && threads == 0; });
    close(listener);
    listening = -1;
}

void stop_connections()
{
    std::lock_guard<std::mutex> held(open_lock);
    stopping = true;
    if (listening >= 0)
        shutdown(listening, SHUT_RDWR); // wakes every thread in accept
    for (int fd : open_sockets)
        shutdown(fd, SHUT_RDWR);        // wakes each connection's wait, and fails what it writes
}

void close_after_answer(unsigned long long body)
{
    if (!current)
        return;
    current->close_after = true;
    size_t buffered = current->end - current->start; // read with the head: the body's first bytes
    current->unread = body > buffered ? body - buffered : 0;
}

bool request_expired()
{
    return current && current->expired;
}

std::string answer_connection(const std::string &bytes, const connection_limits &limits,
                              const std::function<void(httplib::Server &)> &set_up)
{
    routes_of routes;
    set_up_routes(routes, limits, set_up);
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return "";
    {
        std::lock_guard<std::mutex> held(open_lock);
        open_sockets.insert(ends[0]);
        open_from["127.0.0.1"]++;
    }
    // The client's side: the bytes sent, then the board's answers read until it closes the connection.
    std::string answer;
    if (bytes.empty())
        shutdown(ends[1], SHUT_WR);
    std::thread client([&] {
        size_t sent = 0;
        for (bool open = true; open;) {
            pollfd p = {ends[1], (short)(POLLIN | (sent < bytes.size() ? POLLOUT : 0)), 0};
            if (poll(&p, 1, -1) < 0)
                continue;
            if (p.revents & POLLOUT) {
                ssize_t n = send(ends[1], bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                sent = n > 0 ? sent + (size_t)n : bytes.size();
                if (sent == bytes.size())
                    shutdown(ends[1], SHUT_WR);
            }
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[4096];
                ssize_t n = recv(ends[1], buffer, sizeof buffer, 0);
                if (n > 0)
                    answer.append(buffer, (size_t)n);
                open = n > 0 || (n < 0 && errno == EINTR);
            }
        }
    });
    serve_one(routes, limits, ends[0], "127.0.0.1", 0);
    client.join();
    close(ends[1]);
    return answer;
}
