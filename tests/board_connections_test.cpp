// board_connections_test.cpp -- the records board's connections under slow and many clients: a whole-request
// deadline, caps per address and in all, a backlog for bursts, a stop that does not wait for clients, 411
#include "support.h"
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using steady = std::chrono::steady_clock;

double seconds_since(steady::time_point start)
{
    return std::chrono::duration<double>(steady::now() - start).count();
}

// A program started through the shell, which names its process first; it dies with the test.
struct process {
    pid_t pid = -1;
    FILE *out = NULL;
};

// The next line the program prints, "" at its end.
std::string line_of(process &p)
{
    char line[200] = "";
    return p.out && fgets(line, sizeof line, p.out) ? line : "";
}

process start(const std::string &command)
{
    process p;
    p.out = popen(("echo $$; exec setpriv --pdeathsig KILL " + command).c_str(), "r");
    p.pid = atoi(line_of(p).c_str());
    return p;
}

// Signals the program and waits for its end: its exit status.
int finish(process &p, int signal)
{
    if (p.pid > 0)
        kill(p.pid, signal);
    int status = p.out ? pclose(p.out) : -1;
    p = {};
    return status;
}

// A board on a fresh SQLite file, listening on 127.0.0.1; its port, 0 when it did not start.
int start_board(process &board, const std::string &options)
{
    board = start((staged_game() / "tilerun-board").string() + " --db " + (scratch_dir() / "board.sqlite").string() +
                  " --host 127.0.0.1 --port 0 " + options);
    int port = 0;
    sscanf(line_of(board).c_str(), "tilerun-board: listening on http://127.0.0.1:%d/", &port);
    return port;
}

// A connection to the board from a loopback address of the client's choice (all of 127/8 is loopback).
int connect_from(const char *source, int port, bool wait = true)
{
    int fd = socket(AF_INET, SOCK_STREAM | (wait ? 0 : SOCK_NONBLOCK), 0);
    sockaddr_in from = {}, to = {};
    from.sin_family = to.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    to.sin_port = htons(port);
    if (bind(fd, (sockaddr *)&from, sizeof from) != 0 ||
        (connect(fd, (sockaddr *)&to, sizeof to) != 0 && errno != EINPROGRESS)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Everything the board sends until it closes the connection, or until the time is up.
std::string read_all(int fd, double seconds)
{
    std::string got;
    auto until = steady::now() + std::chrono::milliseconds((int)(seconds * 1000));
    for (;;) {
        int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(until - steady::now()).count();
        pollfd p = {fd, POLLIN, 0};
        char buffer[4096];
        ssize_t n = 0;
        if (left <= 0 || poll(&p, 1, left) <= 0 || (n = recv(fd, buffer, sizeof buffer, 0)) <= 0)
            return got;
        got.append(buffer, n);
    }
}

// One request on a new connection from `source`; the answer as sent, and how long it took.
std::string ask(const char *source, int port, const std::string &request, double *took = nullptr)
{
    auto begun = steady::now();
    int fd = connect_from(source, port);
    if (fd < 0)
        return "";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer = read_all(fd, 12);
    close(fd);
    if (took)
        *took = seconds_since(begun);
    return answer;
}

const std::string GET = "GET /api/levels HTTP/1.1\r\nHost: board\r\nConnection: close\r\n\r\n";

std::string status_line(const std::string &answer)
{
    return answer.substr(0, answer.find("\r\n"));
}

// 60 connections from one address, each sending a header every 4 s (Debian's slowhttptest), hold the
// board's connections; a request from another address is still answered within a second, the
// attacker's next connection is turned away, and the board stops at once in the middle of it.
TEST(BoardConnections, SlowClientsOfOneAddressLeaveAnotherServed)
{
    process board;
    int port = start_board(board, "");
    ASSERT_GT(port, 0);
    process attack = start("slowhttptest -H -c 60 -r 60 -i 4 -x 1 -l 15 -p 3 -u http://127.0.0.1:" +
                           std::to_string(port) + "/ >/dev/null 2>&1");
    ASSERT_GT(attack.pid, 0);
    std::this_thread::sleep_for(std::chrono::seconds(2)); // it opens its 60 connections in a second
    EXPECT_NE(ask("127.0.0.1", port, GET).find("too many connections from 127.0.0.1"), std::string::npos)
        << "the attack holds its address's connections";
    for (int i = 0; i < 5; i++) {
        double took = 0;
        std::string answer = ask("127.0.0.2", port, GET, &took);
        EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK") << answer;
        EXPECT_LT(took, 1.0) << "request " << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
    }
    auto stopping = steady::now();
    int status = finish(board, SIGTERM);
    EXPECT_LT(seconds_since(stopping), 2.0) << "a stop does not wait for the attacker";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    finish(attack, SIGKILL);
}

// A request must arrive whole within --request-time of its first byte, however steadily its bytes
// trickle in; a connection that sends nothing is closed after --idle-time.
TEST(BoardConnections, AWholeRequestHasADeadline)
{
    process board;
    int port = start_board(board, "--request-time 2 --idle-time 1");
    ASSERT_GT(port, 0);
    struct {
        const char *what;
        std::string first; // sent at once, then one byte every 0.4 s
        double at_least, at_most;
        std::string answer;
    } const cases[] = {
        {"headers a byte at a time", "GET / HTTP/1.1\r\nHost: board\r\nX-Slow: ", 2, 3, "HTTP/1.1 408 Request Timeout"},
        {"a body a byte at a time", "POST /api/runs HTTP/1.1\r\nHost: board\r\nContent-Length: 1000\r\n\r\n", 2, 3,
         "HTTP/1.1 408 Request Timeout"},
        {"nothing at all", "", 1, 2, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Timed from before the connection: the board's clock cannot start earlier, though its thread may
        // take the connection before this one gets back from connecting.
        auto begun = steady::now();
        int fd = connect_from("127.0.0.1", port);
        ASSERT_GE(fd, 0);
        send(fd, c.first.data(), c.first.size(), MSG_NOSIGNAL);
        std::string answer;
        while (seconds_since(begun) < 6) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 400) > 0) {
                answer = read_all(fd, 2);
                break;
            }
            if (!c.first.empty())
                send(fd, "a", 1, MSG_NOSIGNAL);
        }
        double took = seconds_since(begun);
        close(fd);
        EXPECT_EQ(status_line(answer), c.answer) << answer;
        EXPECT_GE(took, c.at_least);
        EXPECT_LE(took, c.at_most) << "and then the board closed it";
    }
    EXPECT_EQ(finish(board, SIGTERM), 0);
}

// A connection the board holds open, idle: it has answered one request on it, so it has counted it.
// (A connection only made could still wait for the board to take it, after a later one.) A place the
// board is still freeing from a connection just closed is asked for again.
static int held_open(const char *source, int port)
{
    std::string answer;
    for (auto tried = steady::now(); seconds_since(tried) < 2;) {
        int fd = connect_from(source, port);
        std::string request = "GET /api/levels HTTP/1.1\r\nHost: board\r\n\r\n";
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        answer.clear();
        for (auto begun = steady::now(); seconds_since(begun) < 12;) {
            size_t head = answer.find("\r\n\r\n"), length = answer.find("Content-Length: ");
            if (head != std::string::npos && length != std::string::npos &&
                answer.size() >= head + 4 + std::stoul(answer.substr(length + 16)))
                break;
            std::string more = read_all(fd, 0.2);
            if (more.empty() && !answer.empty())
                break; // closed: refused
            answer += more;
        }
        if (status_line(answer) == "HTTP/1.1 200 OK")
            return fd;
        close(fd);
    }
    ADD_FAILURE() << source << " was not held open: " << answer;
    return -1;
}

// Idle connections fill one address's share, then the board's; others are still served, and a
// connection over a cap is told why and closed.
TEST(BoardConnections, CapsConnectionsPerAddressAndInAll)
{
    process board;
    int port = start_board(board, "--per-address 3 --connections 5 --idle-time 30");
    ASSERT_GT(port, 0);
    std::vector<int> idle;
    for (const char *source : {"127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.3"})
        idle.push_back(held_open(source, port));
    struct {
        const char *source;
        std::string answer;
    } const cases[] = {
        {"127.0.0.1", "too many connections from 127.0.0.1"}, // its three are open
        {"127.0.0.2", "HTTP/1.1 200 OK"},                       // the fifth in all, its first
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        std::string answer = ask(c.source, port, GET);
        EXPECT_NE(answer.find(c.answer), std::string::npos) << answer;
    }
    idle.push_back(held_open("127.0.0.4", port)); // five open now
    std::string full = ask("127.0.0.2", port, GET);
    EXPECT_EQ(status_line(full), "HTTP/1.1 503 Service Unavailable") << full;
    EXPECT_NE(full.find("the board has all the connections it takes"), std::string::npos) << full;
    for (int fd : idle)
        close(fd);
    std::string again;
    for (auto begun = steady::now(); seconds_since(begun) < 2 && status_line(again) != "HTTP/1.1 200 OK";)
        again = ask("127.0.0.1", port, GET);
    EXPECT_EQ(status_line(again), "HTTP/1.1 200 OK") << "closed connections free their places";
    EXPECT_EQ(finish(board, SIGTERM), 0);
}

// A request with a body of no stated length is refused at once and its connection closed; with a length
// it reaches the route.
TEST(BoardConnections, ABodyWithoutItsLengthIs411AtOnce)
{
    process board;
    int port = start_board(board, "");
    ASSERT_GT(port, 0);
    struct {
        const char *what;
        std::string request;
        std::string answer;
    } const cases[] = {
        {"no length", "POST /api/runs HTTP/1.1\r\nHost: board\r\n\r\nplayer=alice", "HTTP/1.1 411 Length Required"},
        {"chunked", "POST /api/runs HTTP/1.1\r\nHost: board\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n",
         "HTTP/1.1 411 Length Required"},
        {"with its length", "POST /api/runs HTTP/1.1\r\nHost: board\r\nConnection: close\r\nContent-Length: 12\r\n\r\n"
                            "player=alice", "HTTP/1.1 400 Bad Request"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        double took = 0;
        std::string answer = ask("127.0.0.1", port, c.request, &took);
        EXPECT_EQ(status_line(answer), c.answer) << answer;
        EXPECT_LT(took, 1.0) << "answered and closed at once";
    }
    EXPECT_EQ(finish(board, SIGTERM), 0);
}

// The answer to one request: its head, then as many bytes as its Content-Length says ("" when it does not
// come whole within 12 s).
std::string one_answer(int fd)
{
    std::string got;
    auto until = steady::now() + std::chrono::seconds(12);
    for (;;) {
        size_t head = got.find("\r\n\r\n"), length = got.find("Content-Length: ");
        if (head != std::string::npos && length != std::string::npos &&
            got.size() >= head + 4 + std::stoul(got.substr(length + 16)))
            return got;
        int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(until - steady::now()).count();
        pollfd p = {fd, POLLIN, 0};
        char buffer[4096];
        ssize_t n = 0;
        if (left <= 0 || poll(&p, 1, left) <= 0 || (n = recv(fd, buffer, sizeof buffer, 0)) <= 0)
            return "";
        got.append(buffer, n);
    }
}

// A body over the limit is refused from the request's head, before any byte of it is read: a client that
// waits for an answer before it sends its body gets 413 at once. One that sends it all first reads its 413
// as well: the board drops what was sent and then closes, instead of resetting the connection under
// the answer.
TEST(BoardConnections, ABodyOverTheLimitIsRefusedFromItsHead)
{
    process board;
    int port = start_board(board, "--request-time 3");
    ASSERT_GT(port, 0);
    const std::string body(2 << 20, 'x');
    const std::string head = "POST /api/runs HTTP/1.1\r\nHost: board\r\nContent-Type: multipart/form-data; boundary=zz\r\n"
                             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    for (bool body_first : {false, true}) {
        SCOPED_TRACE(body_first ? "the body sent before the answer is read" : "the answer read before the body is sent");
        int fd = connect_from("127.0.0.30", port);
        ASSERT_GE(fd, 0);
        std::string request = body_first ? head + body : head;
        for (size_t sent = 0; sent < request.size();) {
            ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            ASSERT_GT(n, 0) << "the board took the request: " << strerror(errno);
            sent += (size_t)n;
        }
        std::string answer = one_answer(fd);
        EXPECT_EQ(status_line(answer), "HTTP/1.1 413 Payload Too Large") << answer;
        EXPECT_NE(answer.find("{\"error\":\"the request is too large\"}"), std::string::npos) << answer;
        if (!body_first)
            send(fd, body.data(), body.size(), MSG_NOSIGNAL);
        char scrap[4096];
        ssize_t n = -1;
        pollfd p = {fd, POLLIN, 0};
        while (poll(&p, 1, 12000) > 0 && (n = recv(fd, scrap, sizeof scrap, 0)) > 0) {
        }
        EXPECT_EQ(n, 0) << "closed, not reset: " << strerror(errno);
        close(fd);
    }
    EXPECT_EQ(finish(board, SIGTERM), 0);
}

// A burst of 300 connections while the board cannot accept any (it is stopped): the system holds them all,
// none is reset, and once the board goes on each gets its answer.
TEST(BoardConnections, ABurstWaitsInTheBacklog)
{
    process board;
    int port = start_board(board, "--per-address 400 --connections 400 --request-rate 1000");
    ASSERT_GT(port, 0);
    kill(board.pid, SIGSTOP);
    std::vector<int> burst;
    for (int i = 0; i < 300; i++)
        burst.push_back(connect_from("127.0.0.1", port, false));
    int connected = 0;
    for (int fd : burst) {
        pollfd p = {fd, POLLOUT, 0};
        int error = -1;
        socklen_t size = sizeof error;
        if (fd >= 0 && poll(&p, 1, 2000) > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && !error)
            connected++;
    }
    EXPECT_EQ(connected, 300) << "every connect completes before the board accepts any";
    kill(board.pid, SIGCONT);
    int answered = 0;
    for (int fd : burst) {
        fcntl(fd, F_SETFL, 0);
        send(fd, GET.data(), GET.size(), MSG_NOSIGNAL);
    }
    auto begun = steady::now(); // ten seconds for all the answers
    for (int fd : burst) {
        answered += status_line(read_all(fd, std::max(0.0, 10 - seconds_since(begun)))) == "HTTP/1.1 200 OK";
        close(fd);
    }
    EXPECT_EQ(answered, 300);
    EXPECT_EQ(finish(board, SIGTERM), 0);
}

} // namespace
