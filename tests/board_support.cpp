// board_support.cpp -- the board's tests' helpers: played runs, boards as programs, requests, the database
#include "board_support.h"
#include "imagefile.h"
#include "level.h"
#include <gtest/gtest.h>
#include <httplib.h>
#include <pqxx/pqxx>
#include <sqlite3.h>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the game and the board as separate programs and hands a test what they produce: files the
// game saved, the port the board printed, its HTTP replies and rows straight from its database. A
// test usually passes the result of fresh_database to start_board, sends what play returns through
// submit, and ends with stop_board, which also reaps the child. The helpers that look at workers
// read /proc, so they need Linux.
const std::string ALICE = "alice-token-0123456789", BOB = "bob-token-0123456789ab", CAROL = "carol-token-0123456789";

played play(const grid &level, const std::string &script)
{
    fs::path game = scratch_game();
    write_level(game, "walk", level);
    // Play goes on to a level that never ends, so that a direction the script still holds runs no
    // second attempt on the level, whose run would replace the first attempt's.
    std::vector<std::string> endless(15, std::string(20, '.'));
    endless[0][19] = 'o';
    endless[14] = std::string(20, '#');
    write_level(game, "rest", endless);
    write_list(game, {"walk", "rest"});
    run_game(game, script, {"1"});
    played p{read_text(game / "data/user/runs/walk.run"), read_text(game / "data/levels/walk.png"), ""};
    // The marker is 8 characters long, so the key is the 16 characters from at + 8; a run without
    // that line leaves the key empty.
    size_t at = p.run.find("# image ");
    if (at != std::string::npos)
        p.key = p.run.substr(at + 8, 16);
    return p;
}

// An unset and an empty variable both give NULL, which sends fresh_database and sql to SQLite.
static const char *postgres_url()
{
    const char *url = getenv("TILERUN_BOARD_TEST_DB");
    return url && *url ? url : NULL;
}

std::string fresh_database()
{
    const char *url = postgres_url();
    if (!url)
        return (scratch_dir() / "board.sqlite").string();
    pqxx::connection connection(url);
    pqxx::work work(connection);
    // CASCADE takes every table in the schema along. A second call in one test returns the same
    // URL and empties the first board's data, so two boards at once need another database for one
    // of them.
    work.exec("DROP SCHEMA public CASCADE");
    work.exec("CREATE SCHEMA public");
    work.commit();
    return url;
}

// The environment picks the database engine, not the form of db, so db has to come from
// fresh_database under the same setting.
std::vector<std::string> sql(const std::string &db, const std::vector<std::string> &statements)
{
    std::vector<std::string> column;
    if (postgres_url()) {
        pqxx::connection connection(db);
        pqxx::work work(connection);
        for (const std::string &statement : statements) {
            column.clear();
            for (const pqxx::row &row : work.exec(statement))
                column.push_back(row[0].is_null() ? "" : row[0].c_str());
        }
        work.commit();
        return column;
    }
    sqlite3 *lite = NULL;
    EXPECT_EQ(sqlite3_open(db.c_str(), &lite), SQLITE_OK);
    sqlite3_busy_timeout(lite, 10000);
    // Taking the write lock at once puts any wait for a running board here, under the 10 s
    // timeout, rather than in the middle of the statements.
    sqlite3_exec(lite, "BEGIN IMMEDIATE", NULL, NULL, NULL);
    for (const std::string &statement : statements) {
        column.clear();
        char *error = NULL;
        EXPECT_EQ(sqlite3_exec(
                      lite, statement.c_str(),
                      [](void *to, int, char **values, char **) {
                          ((std::vector<std::string> *)to)->push_back(values[0] ? values[0] : "");
                          // Any other value would make sqlite3_exec abort the statement.
                          return 0;
                      },
                      &column, &error),
                  SQLITE_OK)
            << statement << ": " << (error ? error : "");
        sqlite3_free(error);
    }
    sqlite3_exec(lite, "COMMIT", NULL, NULL, NULL);
    sqlite3_close(lite);
    return column;
}

// The port stays 0 when the program prints no line or another one, so callers check it before
// sending requests.
board start_board(const std::string &db, const std::vector<std::string> &options,
                  const std::function<void()> &in_child, const std::string &program)
{
    int out[2];
    if (pipe(out) != 0)
        return {};
    board b;
    b.pid = fork();
    if (b.pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM); // a test that ends early takes its board with it
        dup2(out[1], 1);
        close(out[0]);
        if (in_child)
            in_child();
        std::vector<std::string> words = {program.empty() ? (staged_game() / "tilerun-board").string() : program, "--db", db, "--host",
                                          "127.0.0.1", "--port", "0"};
        words.insert(words.end(), options.begin(), options.end());
        // The pointers refer into the strings of words, which must not change from here until
        // execv.
        std::vector<char *> argv;
        for (std::string &word : words)
            argv.push_back(word.data());
        argv.push_back(NULL);
        execv(argv[0], argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and buffered output copied
        // from the test process.
        _exit(127);
    }
    // With this end still open here, fgets would wait forever on a board that dies without
    // printing, as the pipe would never reach its end.
    close(out[1]);
    FILE *lines = fdopen(out[0], "r");
    char line[200] = "";
    if (fgets(line, sizeof line, lines))
        sscanf(line, "tilerun-board: listening on http://127.0.0.1:%d/", &b.port);
    fclose(lines);
    return b;
}

// Returns the raw wait status: 0 for an exit with code 0, nonzero for a death by signal, -1 if
// there was no process.
int stop_board(board &b)
{
    int status = -1;
    // A pid of -1 must not reach kill, which would signal every process the user may signal.
    if (b.pid > 0) {
        kill(b.pid, SIGTERM);
        waitpid(b.pid, &status, 0);
    }
    b.pid = -1;
    return status;
}

std::vector<pid_t> workers_of(const board &b)
{
    std::vector<pid_t> found;
    DIR *proc = opendir("/proc");
    while (struct dirent *entry = proc ? readdir(proc) : NULL) {
        FILE *stat = fopen(("/proc/" + std::string(entry->d_name) + "/stat").c_str(), "r");
        if (!stat)
            continue;
        char text[512] = "";
        size_t n = fread(text, 1, sizeof text - 1, stat);
        fclose(stat);
        text[n] = 0;
        const char *after = strrchr(text, ')'); // the command's name may hold anything but ends at the last ')'
        int parent = 0;
        char state;
        // For "412 (name) S 400 ..." this reads state S and parent 400. A zombie has ended and
        // only waits to be reaped, so it does not count.
        if (after && sscanf(after + 1, " %c %d", &state, &parent) == 2 && parent == b.pid && state != 'Z')
            found.push_back(atoi(entry->d_name));
    }
    if (proc)
        closedir(proc);
    return found;
}

pid_t only_worker(const board &b)
{
    std::vector<pid_t> workers;
    for (int tries = 0; tries < 3000 && (workers = workers_of(b)).size() != 1; tries++)
        usleep(10000);
    return workers.size() == 1 ? workers[0] : -1;
}

int unread_by(pid_t worker)
{
    // Opens the worker's standard input anew through /proc; FIONREAD then counts the queued bytes
    // without taking them, and O_NONBLOCK keeps the open from waiting for a writer.
    int fd = open(("/proc/" + std::to_string(worker) + "/fd/0").c_str(), O_RDONLY | O_NONBLOCK);
    int unread = -1;
    if (fd >= 0 && ioctl(fd, FIONREAD, &unread) != 0)
        unread = -1;
    if (fd >= 0)
        close(fd);
    return unread;
}

sent submit(int port, const submission &s)
{
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60, 0); // a check waits for a core on a busy machine
    httplib::MultipartFormDataItems form = {{"player", s.player, "", ""}, {"token", s.token, "", ""},
                                            {"run", s.run, "sent.run", "text/plain"}};
    // An empty image or level is left out of the form, so the board sees no such field rather than
    // an empty one.
    if (!s.image.empty())
        form.push_back({"image", s.image, "level.png", "image/png"});
    if (!s.level.empty())
        form.push_back({"level", s.level, "", ""});
    httplib::Result r = client.Post("/api/runs", form);
    if (!r)
        return {-1, nullptr, ""};
    // A body that is not JSON becomes a discarded value instead of an exception.
    return {r->status, json::parse(r->body, nullptr, false), r->get_header_value("Retry-After")};
}

// No reply and an empty body both return "", and only status tells them apart, with -1 for no
// reply.
std::string get(int port, const std::string &path, int *status)
{
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30, 0);
    httplib::Result r = client.Get(path.c_str());
    if (status)
        *status = r ? r->status : -1;
    return r ? r->body : "";
}

std::string with_header(std::string run, const std::string &key, const std::string &value)
{
    size_t at = run.find("\n# " + key + " ");
    if (at == std::string::npos)
        return run;
    // Skips the newline, "# ", the key and the space: for "time" that is 4 + 4 = 8 characters.
    at += 4 + key.size();
    return run.replace(at, run.find('\n', at) - at, value);
}

std::string image_sum(const std::string &bytes)
{
    fs::path file = scratch_dir() / (bytes.rfind("BM", 0) == 0 ? "summed.bmp" : "summed.png");
    write_text(file, bytes);
    SDL_Surface *image = load_level_image(file.c_str());
    // Only the checksum that the load left behind is needed, so no other image may be loaded
    // before it is read.
    SDL_FreeSurface(image);
    char hex[17];
    snprintf(hex, sizeof hex, "%016llx", loaded_image_checksum());
    return hex;
}

int magenta(const fs::path &shot)
{
    SDL_Surface *image = SDL_LoadBMP(shot.c_str());
    EXPECT_NE(image, nullptr) << shot;
    int count = 0;
    for (int y = 0; image && y < image->h; y++)
        for (int x = 0; x < image->w; x++) {
            Uint8 r, g, bl;
            SDL_GetRGB(get_pixel(image, x, y), image->format, &r, &g, &bl);
            // The margins let through slightly rounded colours: (248, 0, 248) counts, (239, 0,
            // 255) does not.
            count += r >= 240 && g <= 8 && bl >= 240;
        }
    SDL_FreeSurface(image);
    return count;
}
