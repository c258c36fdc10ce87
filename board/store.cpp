// store.cpp -- the board's database: one schema in SQLite or PostgreSQL, created and migrated here, and the
// connections requests use: one writer and several readers a process on SQLite, a few of each on PostgreSQL
#include "board.h"
#include <sqlite3.h>
#include <pqxx/pqxx>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace {

// Every step takes the schema from the version before it to its own; a database records the last step
// applied, so a board started on an older database brings it up to date, and no step runs twice.
// Types are those both databases take alike: TEXT, INTEGER, BIGINT.
const std::vector<std::vector<std::string>> MIGRATIONS = {
    {
        // A level is the checksum of its image file; the image is kept to draw it and to check runs.
        "CREATE TABLE levels (image TEXT PRIMARY KEY, name TEXT NOT NULL, format TEXT NOT NULL,"
        " width INTEGER NOT NULL, height INTEGER NOT NULL, bytes TEXT NOT NULL, added BIGINT NOT NULL)",
        // A name belongs to whoever first sent a run under it: only the hash of their token is kept.
        "CREATE TABLE players (name TEXT PRIMARY KEY, token_hash TEXT NOT NULL, added BIGINT NOT NULL)",
        // One run a player and level: the fastest verified one.
        "CREATE TABLE runs (image TEXT NOT NULL REFERENCES levels (image), player TEXT NOT NULL REFERENCES"
        " players (name), time INTEGER NOT NULL, run TEXT NOT NULL, added BIGINT NOT NULL,"
        " PRIMARY KEY (image, player))",
        "CREATE INDEX runs_by_time ON runs (image, time, added)",
        "CREATE INDEX runs_by_player ON runs (player)",
    },
    {
        // A level is its tiles: the key is a checksum of the decoded tiles and the size, so that two files of
        // one level (another encoding, bytes appended) are one level. Each file is kept apart, under the
        // checksum runs carry. Levels of the first schema keep their file's checksum as key until the board
        // has decoded them (keyed = 0), at its next start.
        "DROP INDEX runs_by_time",
        "DROP INDEX runs_by_player",
        "ALTER TABLE runs RENAME TO old_runs",
        "ALTER TABLE levels RENAME TO old_levels",
        "CREATE TABLE levels (key TEXT PRIMARY KEY, name TEXT NOT NULL, sender TEXT NOT NULL, width INTEGER NOT"
        " NULL, height INTEGER NOT NULL, image TEXT NOT NULL, added BIGINT NOT NULL, keyed INTEGER NOT NULL)",
        "CREATE INDEX levels_by_name ON levels (name, key)",
        // address: who sent the file, for the limit on new levels; emptied after an hour.
        "CREATE TABLE images (sum TEXT PRIMARY KEY, level TEXT NOT NULL REFERENCES levels (key), format TEXT NOT"
        " NULL, bytes TEXT NOT NULL, size INTEGER NOT NULL, sender TEXT NOT NULL, address TEXT NOT NULL,"
        " added BIGINT NOT NULL)",
        "CREATE INDEX images_by_level ON images (level)",
        "CREATE INDEX images_by_sender ON images (sender, added)",
        "CREATE INDEX images_by_address ON images (address, added)",
        // One run a player and level, the fastest; added in milliseconds, so equal times rank by it. digest:
        // of the run's button events, which the first player to store them owns.
        "CREATE TABLE runs (level TEXT NOT NULL REFERENCES levels (key), player TEXT NOT NULL REFERENCES"
        " players (name), time INTEGER NOT NULL, run TEXT NOT NULL, digest TEXT NOT NULL, added BIGINT NOT NULL,"
        " PRIMARY KEY (level, player))",
        "CREATE INDEX runs_by_time ON runs (level, time, added)",
        "CREATE INDEX runs_by_player ON runs (player, level)",
        // Every run's events ever stored on a level and who stored them first, kept when a faster run
        // replaces the run: nobody else may store them later.
        "CREATE TABLE owners (level TEXT NOT NULL, digest TEXT NOT NULL, player TEXT NOT NULL, added BIGINT NOT"
        " NULL, PRIMARY KEY (level, digest))",
        "INSERT INTO levels (key, name, sender, width, height, image, added, keyed) SELECT l.image, l.name,"
        " COALESCE((SELECT r.player FROM old_runs r WHERE r.image = l.image ORDER BY r.added, r.player LIMIT 1),"
        " ''), l.width, l.height, l.image, l.added, 0 FROM old_levels l",
        "INSERT INTO images (sum, level, format, bytes, size, sender, address, added) SELECT image, image, format,"
        " bytes, LENGTH(bytes) * 3 / 4, '', '', added FROM old_levels",
        "INSERT INTO runs (level, player, time, run, digest, added) SELECT image, player, time, run, '', added *"
        " 1000 FROM old_runs",
        "DROP TABLE old_runs",
        "DROP TABLE old_levels",
    },
    {
        // What a name looks like (its confusable skeleton): no two players may look alike.
        "ALTER TABLE players ADD COLUMN skeleton TEXT",
        "CREATE UNIQUE INDEX players_by_skeleton ON players (skeleton)",
    },
    {
        // A pack as its maker published it: the zip kept byte for byte, owned by the player who first sent
        // its name. Its levels are board levels (by key), in the order of its list, each with the time of
        // its maker's run: the author time.
        "CREATE TABLE packs (name TEXT PRIMARY KEY, title TEXT NOT NULL, author TEXT NOT NULL, player TEXT NOT"
        " NULL REFERENCES players (name), levels INTEGER NOT NULL, zip TEXT NOT NULL, added BIGINT NOT NULL)",
        "CREATE INDEX packs_by_date ON packs (added, name)",
        "CREATE TABLE pack_levels (pack TEXT NOT NULL REFERENCES packs (name), position INTEGER NOT NULL, name"
        " TEXT NOT NULL, level TEXT NOT NULL REFERENCES levels (key), author_time INTEGER NOT NULL, PRIMARY KEY"
        " (pack, position))",
        // Every pack sent, for the limits an hour by address and by player; the address emptied after the hour.
        "CREATE TABLE pack_sends (player TEXT NOT NULL, address TEXT NOT NULL, added BIGINT NOT NULL)",
        "CREATE INDEX pack_sends_by_player ON pack_sends (player, added)",
        "CREATE INDEX pack_sends_by_address ON pack_sends (address, added)",
    },
};

// One database connection, and the transaction open on it.
struct connection {
    sqlite3 *lite = NULL;
    std::unique_ptr<pqxx::connection> pg;
    std::unique_ptr<pqxx::work> work;
    ~connection()
    {
        work.reset();
        pg.reset();
        if (lite)
            sqlite3_close(lite);
    }
};

// Connections are opened when needed, up to most, and kept for the next transaction.
struct pool {
    int most = 1;
    std::mutex lock;
    std::condition_variable freed;
    std::vector<std::unique_ptr<connection>> idle;
    int open = 0;
};
// SQLite takes one writer at a time: a process keeps one, and its readers read beside it in WAL mode
// without waiting for it. PostgreSQL takes several of each.
pool writers, readers;
std::string url;
bool postgres;
thread_local connection *current; // the transaction of this request thread
thread_local pool *current_pool;

bool is_postgres(const std::string &url)
{
    return url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0;
}

[[noreturn]] void sqlite_fail(sqlite3 *lite)
{
    throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(lite));
}

std::vector<db_row> sqlite_query(sqlite3 *lite, const std::string &sql, const std::vector<std::string> &params)
{
    // SQLite numbers its parameters ?1, ?2: the same statements as PostgreSQL's $1, $2.
    std::string text = sql;
    for (char &c : text)
        if (c == '$')
            c = '?';
    sqlite3_stmt *statement;
    if (sqlite3_prepare_v2(lite, text.c_str(), -1, &statement, NULL) != SQLITE_OK)
        sqlite_fail(lite);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> owned(statement, sqlite3_finalize);
    for (size_t i = 0; i < params.size(); i++)
        if (sqlite3_bind_text(statement, (int)i + 1, params[i].data(), (int)params[i].size(), SQLITE_TRANSIENT) !=
            SQLITE_OK)
            sqlite_fail(lite);
    std::vector<db_row> rows;
    int status;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
        db_row row;
        for (int i = 0; i < sqlite3_column_count(statement); i++) {
            const unsigned char *value = sqlite3_column_text(statement, i);
            row.emplace_back(value ? (const char *)value : "", (size_t)sqlite3_column_bytes(statement, i));
        }
        rows.push_back(std::move(row));
    }
    if (status != SQLITE_DONE)
        sqlite_fail(lite);
    return rows;
}

std::vector<db_row> pg_query(pqxx::work &work, const std::string &sql, const std::vector<std::string> &params)
{
    pqxx::result result = work.exec_params(sql, pqxx::prepare::make_dynamic_params(params));
    std::vector<db_row> rows;
    for (const pqxx::row &r : result) {
        db_row row;
        for (const pqxx::field &field : r)
            row.push_back(field.is_null() ? "" : field.c_str());
        rows.push_back(std::move(row));
    }
    return rows;
}

std::unique_ptr<connection> open_connection(bool reader)
{
    auto made = std::make_unique<connection>();
    if (postgres) {
        made->pg = std::make_unique<pqxx::connection>(url);
        return made;
    }
    if (sqlite3_open_v2(url.c_str(), &made->lite, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, NULL) != SQLITE_OK)
        throw std::runtime_error(url + ": " + (made->lite ? sqlite3_errmsg(made->lite) : "cannot open"));
    // Several board processes may share the file: their writers wait for each other.
    sqlite3_busy_timeout(made->lite, 10000);
    sqlite_query(made->lite, "PRAGMA journal_mode = WAL", {});
    sqlite_query(made->lite, "PRAGMA foreign_keys = ON", {});
    if (reader)
        sqlite_query(made->lite, "PRAGMA query_only = 1", {});
    return made;
}

connection *take(pool &from)
{
    std::unique_lock<std::mutex> held(from.lock);
    from.freed.wait(held, [&] { return !from.idle.empty() || from.open < from.most; });
    if (!from.idle.empty()) {
        connection *c = from.idle.back().release();
        from.idle.pop_back();
        return c;
    }
    from.open++;
    held.unlock();
    try {
        return open_connection(&from == &readers).release();
    } catch (...) {
        held.lock();
        from.open--;
        from.freed.notify_one();
        throw;
    }
}

// A connection the database dropped, or that failed, is closed; the next transaction opens another.
void give_back(pool &to, connection *c, bool keep)
{
    std::unique_ptr<connection> owned(c);
    std::lock_guard<std::mutex> held(to.lock);
    if (keep && (!c->pg || c->pg->is_open()))
        to.idle.push_back(std::move(owned));
    else
        to.open--;
    to.freed.notify_one();
}

// Names stored before their skeletons were get them, the older first; a name that looks like an older
// one keeps its owner and no skeleton (the older one's already keeps look-alikes out).
void fill_skeletons()
{
    for (const db_row &row : db_query("SELECT name FROM players WHERE skeleton IS NULL ORDER BY added, name")) {
        std::string skeleton = name_skeleton(row[0]);
        if (db_query("SELECT name FROM players WHERE skeleton = $1", {skeleton}).empty())
            db_query("UPDATE players SET skeleton = $1 WHERE name = $2", {skeleton, row[0]});
    }
}

void migrate()
{
    db_transaction([] {
        if (postgres) // several board processes may start at once on one database: one migrates, the others wait
            db_query("SELECT pg_advisory_xact_lock(7240150)");
        db_query("CREATE TABLE IF NOT EXISTS board_schema (version INTEGER NOT NULL)");
        std::vector<db_row> rows = db_query("SELECT version FROM board_schema");
        if (rows.empty())
            db_query("INSERT INTO board_schema (version) VALUES (0)");
        size_t version = rows.empty() ? 0 : std::stoul(rows[0][0]);
        if (version > MIGRATIONS.size())
            throw std::runtime_error("the database's schema is newer than this board (version " +
                                     std::to_string(version) + ")");
        for (; version < MIGRATIONS.size(); version++) {
            for (const std::string &statement : MIGRATIONS[version])
                db_query(statement);
            db_query("UPDATE board_schema SET version = $1", {std::to_string(version + 1)});
        }
        fill_skeletons();
    });
}

void drop_idle(pool &p)
{
    std::lock_guard<std::mutex> held(p.lock);
    p.open -= (int)p.idle.size();
    p.idle.clear();
}

} // namespace

bool db_open(const std::string &where, std::string *why)
{
    url = where;
    postgres = is_postgres(url);
    writers.most = postgres ? 4 : 1;
    readers.most = 8;
    try {
        migrate();
    } catch (const std::exception &e) {
        *why = e.what();
        db_close();
        return false;
    }
    return true;
}

void db_upgrade()
{
    // Runs first: the levels' step below moves them with their digests.
    std::vector<db_row> runs;
    db_read([&] { runs = db_query("SELECT level, player FROM runs WHERE digest = '' ORDER BY added, player"); });
    for (const db_row &row : runs)
        db_transaction([&] {
            std::vector<db_row> run =
                db_query("SELECT run, added FROM runs WHERE level = $1 AND player = $2", {row[0], row[1]});
            if (run.empty())
                return;
            std::string digest = run_digest(run[0][0]);
            db_query("UPDATE runs SET digest = $1 WHERE level = $2 AND player = $3", {digest, row[0], row[1]});
            db_query("INSERT INTO owners (level, digest, player, added) VALUES ($1, $2, $3, $4) ON CONFLICT DO"
                     " NOTHING", {row[0], digest, row[1], run[0][1]});
        });
    std::vector<db_row> levels;
    db_read([&] { levels = db_query("SELECT l.key, i.format, i.bytes FROM levels l JOIN images i ON i.sum ="
                                    " l.image WHERE l.keyed = 0"); });
    for (const db_row &row : levels) {
        // Decoded by a worker, as the board decodes every image it is sent.
        level_shape shape = check_level(base64_decode(row[2]), row[1], {5, 256, 10});
        const std::string &old = row[0];
        if (shape.unknown) { // tried again at the next start
            fprintf(stderr, "tilerun-board: level %s not decoded: %s\n", old.c_str(), shape.why.c_str());
            continue;
        }
        db_transaction([&] {
            if (shape.playable) {
                // The level under its new key, unless another file of it already made it; its runs join the
                // level's, the faster of two by one player kept.
                db_query("INSERT INTO levels (key, name, sender, width, height, image, added, keyed) SELECT $1,"
                         " name, sender, width, height, image, added, 1 FROM levels WHERE key = $2 ON CONFLICT DO"
                         " NOTHING", {shape.key, old});
                db_query("INSERT INTO runs (level, player, time, run, digest, added) SELECT $1, player, time, run,"
                         " digest, added FROM runs WHERE level = $2 ON CONFLICT (level, player) DO UPDATE SET time ="
                         " excluded.time, run = excluded.run, digest = excluded.digest, added = excluded.added"
                         " WHERE runs.time > excluded.time", {shape.key, old});
                db_query("INSERT INTO owners (level, digest, player, added) SELECT $1, digest, player, added FROM"
                         " owners WHERE level = $2 ON CONFLICT DO NOTHING", {shape.key, old});
                db_query("UPDATE images SET level = $1 WHERE level = $2", {shape.key, old});
            } else {
                fprintf(stderr, "tilerun-board: level %s removed with its runs: %s\n", old.c_str(), shape.why.c_str());
                db_query("DELETE FROM images WHERE level = $1", {old});
            }
            db_query("DELETE FROM runs WHERE level = $1", {old});
            db_query("DELETE FROM owners WHERE level = $1", {old});
            db_query("DELETE FROM levels WHERE key = $1", {old});
        });
    }
}

void db_close()
{
    drop_idle(writers);
    drop_idle(readers);
}

void db_begin(bool write)
{
    pool &from = write ? writers : readers;
    connection *c = take(from);
    try {
        if (c->pg)
            c->work = std::make_unique<pqxx::work>(*c->pg);
        else
            sqlite_query(c->lite, write ? "BEGIN IMMEDIATE" : "BEGIN", {});
    } catch (...) {
        give_back(from, c, false);
        throw;
    }
    current = c;
    current_pool = &from;
}

void db_commit()
{
    connection *c = current;
    pool *to = current_pool;
    current = NULL;
    try {
        if (c->pg) {
            c->work->commit();
            c->work.reset();
        } else {
            sqlite_query(c->lite, "COMMIT", {});
        }
    } catch (...) {
        c->work.reset();
        if (c->lite)
            sqlite3_exec(c->lite, "ROLLBACK", NULL, NULL, NULL);
        give_back(*to, c, false);
        throw;
    }
    give_back(*to, c, true);
}

void db_rollback()
{
    connection *c = current;
    current = NULL;
    if (c->pg)
        c->work.reset(); // a work left without commit is rolled back
    else
        sqlite3_exec(c->lite, "ROLLBACK", NULL, NULL, NULL);
    give_back(*current_pool, c, true);
}

std::vector<db_row> db_query(const std::string &sql, const std::vector<std::string> &params)
{
    if (!current)
        throw std::logic_error("a query outside a transaction");
    return current->pg ? pg_query(*current->work, sql, params) : sqlite_query(current->lite, sql, params);
}

std::string db_pack_owner(const std::string &name)
{
    std::vector<db_row> rows = db_query("SELECT player FROM packs WHERE name = $1", {name});
    return rows.empty() ? "" : rows[0][0];
}

pack_sends db_pack_sends(const std::string &player, const std::string &address, long long since)
{
    pack_sends sends{0, 0, 0, 0};
    for (int by_address = 0; by_address < 2; by_address++) {
        std::vector<db_row> rows =
            db_query(std::string("SELECT COUNT(*), COALESCE(MIN(added), 0) FROM pack_sends WHERE ") +
                         (by_address ? "address" : "player") + " = $1 AND added > $2",
                     {by_address ? address : player, std::to_string(since)});
        (by_address ? sends.by_address : sends.by_player) = std::stoi(rows[0][0]);
        (by_address ? sends.address_oldest : sends.player_oldest) = std::stoll(rows[0][1]);
    }
    return sends;
}

void db_put_pack(const board_pack &pack, const std::vector<board_pack_level> &levels, const std::string &zip,
                 const std::string &address)
{
    std::string when = std::to_string(pack.added);
    db_query("DELETE FROM pack_levels WHERE pack = $1", {pack.name});
    db_query("INSERT INTO packs (name, title, author, player, levels, zip, added) VALUES ($1, $2, $3, $4, $5, $6,"
             " $7) ON CONFLICT (name) DO UPDATE SET title = excluded.title, author = excluded.author, levels ="
             " excluded.levels, zip = excluded.zip, added = excluded.added",
             {pack.name, pack.title, pack.author, pack.player, std::to_string(levels.size()), base64_encode(zip),
              when});
    for (size_t i = 0; i < levels.size(); i++)
        db_query("INSERT INTO pack_levels (pack, position, name, level, author_time) VALUES ($1, $2, $3, $4, $5)",
                 {pack.name, std::to_string(i), levels[i].name, levels[i].key, std::to_string(levels[i].author_time)});
    db_query("INSERT INTO pack_sends (player, address, added) VALUES ($1, $2, $3)", {pack.player, address, when});
    // Sends older than the hour count for nothing: their addresses are not kept.
    db_query("DELETE FROM pack_sends WHERE added <= $1", {std::to_string(pack.added - 3600 * 1000LL)});
}

// row: name, title, author, player, levels, added
static board_pack pack_of(const db_row &row)
{
    return {row[0], row[1], row[2], row[3], std::stoi(row[4]), std::stoll(row[5])};
}

std::vector<board_pack> db_packs(int page, int size, bool *more)
{
    std::vector<db_row> rows =
        db_query("SELECT name, title, author, player, levels, added FROM packs ORDER BY added DESC, name LIMIT " +
                 std::to_string(size + 1) + " OFFSET " + std::to_string((long long)page * size));
    *more = rows.size() > (size_t)size;
    std::vector<board_pack> packs;
    for (size_t i = 0; i < rows.size() && i < (size_t)size; i++)
        packs.push_back(pack_of(rows[i]));
    return packs;
}

bool db_pack(const std::string &name, board_pack *pack, std::vector<board_pack_level> *levels)
{
    std::vector<db_row> rows =
        db_query("SELECT name, title, author, player, levels, added FROM packs WHERE name = $1", {name});
    if (rows.empty())
        return false;
    *pack = pack_of(rows[0]);
    // Each level's record: its best run, the earlier stored of two equal times first.
    rows = db_query("SELECT p.name, p.level, p.author_time, (SELECT r.player FROM runs r WHERE r.level = p.level"
                    " ORDER BY r.time, r.added, r.player LIMIT 1), (SELECT MIN(r.time) FROM runs r WHERE r.level ="
                    " p.level) FROM pack_levels p WHERE p.pack = $1 ORDER BY p.position",
                    {name});
    levels->clear();
    for (const db_row &row : rows)
        levels->push_back({row[0], row[1], std::stoi(row[2]), row[3], row[4].empty() ? -1 : std::stoi(row[4])});
    return true;
}

std::string db_pack_zip(const std::string &name)
{
    std::vector<db_row> rows = db_query("SELECT zip FROM packs WHERE name = $1", {name});
    return rows.empty() ? "" : base64_decode(rows[0][0]);
}
