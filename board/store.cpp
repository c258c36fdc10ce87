// store.cpp -- the board's database: one schema in SQLite or PostgreSQL, created and migrated here
#include "board.h"
#include <sqlite3.h>
#include <pqxx/pqxx>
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
        // What a name looks like (its confusable skeleton): no two players may look alike.
        "ALTER TABLE players ADD COLUMN skeleton TEXT",
        "CREATE UNIQUE INDEX players_by_skeleton ON players (skeleton)",
    },
};

std::mutex lock; // one connection a process, one transaction at a time on it
sqlite3 *lite;
std::unique_ptr<pqxx::connection> pg;
std::unique_ptr<pqxx::work> pg_work;
std::string pg_url;
bool in_transaction;

bool is_postgres(const std::string &url)
{
    return url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0;
}

[[noreturn]] void sqlite_fail()
{
    throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(lite));
}

std::vector<db_row> sqlite_query(const std::string &sql, const std::vector<std::string> &params)
{
    // SQLite numbers its parameters ?1, ?2: the same statements as PostgreSQL's $1, $2.
    std::string text = sql;
    for (char &c : text)
        if (c == '$')
            c = '?';
    sqlite3_stmt *statement;
    if (sqlite3_prepare_v2(lite, text.c_str(), -1, &statement, NULL) != SQLITE_OK)
        sqlite_fail();
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> owned(statement, sqlite3_finalize);
    for (size_t i = 0; i < params.size(); i++)
        if (sqlite3_bind_text(statement, (int)i + 1, params[i].data(), (int)params[i].size(), SQLITE_TRANSIENT) !=
            SQLITE_OK)
            sqlite_fail();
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
        sqlite_fail();
    return rows;
}

std::vector<db_row> pg_query(const std::string &sql, const std::vector<std::string> &params)
{
    pqxx::result result = pg_work->exec_params(sql, pqxx::prepare::make_dynamic_params(params));
    std::vector<db_row> rows;
    for (const pqxx::row &r : result) {
        db_row row;
        for (const pqxx::field &field : r)
            row.push_back(field.is_null() ? "" : field.c_str());
        rows.push_back(std::move(row));
    }
    return rows;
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
        if (pg) // several board processes may start at once on one database: one migrates, the others wait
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

} // namespace

bool db_open(const std::string &url, std::string *why)
{
    try {
        if (is_postgres(url)) {
            pg_url = url;
            pg = std::make_unique<pqxx::connection>(url);
        } else {
            if (sqlite3_open_v2(url.c_str(), &lite, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, NULL) != SQLITE_OK) {
                *why = url + ": " + (lite ? sqlite3_errmsg(lite) : "cannot open");
                db_close();
                return false;
            }
            // Several board processes may share the file: they wait for each other's writes.
            sqlite3_busy_timeout(lite, 10000);
            sqlite_query("PRAGMA journal_mode = WAL", {});
            sqlite_query("PRAGMA foreign_keys = ON", {});
        }
        migrate();
    } catch (const std::exception &e) {
        *why = e.what();
        db_close();
        return false;
    }
    return true;
}

void db_close()
{
    pg_work.reset();
    pg.reset();
    if (lite)
        sqlite3_close(lite);
    lite = NULL;
}

void db_begin()
{
    lock.lock();
    try {
        if (pg) {
            // A connection the database server dropped is opened again for the next transaction.
            if (!pg->is_open())
                pg = std::make_unique<pqxx::connection>(pg_url);
            pg_work = std::make_unique<pqxx::work>(*pg);
        } else {
            sqlite_query("BEGIN IMMEDIATE", {});
        }
    } catch (...) {
        lock.unlock();
        throw;
    }
    in_transaction = true;
}

void db_commit()
{
    in_transaction = false;
    try {
        if (pg) {
            pg_work->commit();
            pg_work.reset();
        } else {
            sqlite_query("COMMIT", {});
        }
    } catch (...) {
        pg_work.reset();
        if (lite)
            sqlite3_exec(lite, "ROLLBACK", NULL, NULL, NULL);
        lock.unlock();
        throw;
    }
    lock.unlock();
}

void db_rollback()
{
    in_transaction = false;
    if (pg)
        pg_work.reset(); // a work left without commit is rolled back
    else
        sqlite3_exec(lite, "ROLLBACK", NULL, NULL, NULL);
    lock.unlock();
}

std::vector<db_row> db_query(const std::string &sql, const std::vector<std::string> &params)
{
    if (!in_transaction)
        throw std::logic_error("a query outside a transaction");
    return pg ? pg_query(sql, params) : sqlite_query(sql, params);
}
