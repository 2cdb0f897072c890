/*
 * Checks posted usage forms and keeps them in SQLite. ParseUsageForm splits, decodes and validates
 * a body into a UsageRecord without touching the database, and UsageStore::Insert binds such a
 * record to a statement that Open prepared. Open is the way to get a store, so the schema exists
 * before the first record. Insert and Summary share one connection and take the same mutex.
 */
#include "server/admin/usage_store.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>

namespace vellumbra::admin {

namespace {

// The usage log's form fields and where each lands.
enum class Field {
    Room,
    PlayerCount,
    DeviceId,
    Nickname,
    ArStatus,
    ViewMode,
    Message,
    RoomModes,
    Seconds
};

struct FieldKey {
    const char* Key;
    Field Which;
    const char* Meaning;
};

// One row per Field value. Parsing looks keys up here, and the row order decides which missing
// field is reported first.
constexpr std::array<FieldKey, 9> FIELDS = {{
    {"entry.321745796", Field::Room, "room name"},
    {"entry.1792409009", Field::PlayerCount, "player count"},
    {"entry.958523696", Field::DeviceId, "device identity"},
    {"entry.796464402", Field::Nickname, "nickname"},
    {"entry.1921521271", Field::ArStatus, "AR status"},
    {"entry.1423252247", Field::ViewMode, "view mode"},
    {"entry.1958559244", Field::Message, "message"},
    {"entry.695748110", Field::RoomModes, "room modes"},
    {"entry.705763510", Field::Seconds, "seconds since start"},
}};

bool IsEventField(Field field) {
    return field == Field::ArStatus || field == Field::ViewMode || field == Field::RoomModes;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Decodes one key or value: '+' is a space and %XX a byte, so "a%2Bb+c" becomes "a+b c". An escape
// that is cut short or not hexadecimal gives nullopt.
std::optional<std::string> DecodeFormText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] != '%') {
            out += text[i];
        } else {
            int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
            int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            out += static_cast<char>(high * 16 + low);
            i += 2;
        }
    }
    return out;
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the sequence length; 0 marks a stray continuation byte or
        // an invalid lead.
        std::size_t length = byte < 0x80           ? 1
                             : (byte >> 5) == 0x6  ? 2
                             : (byte >> 4) == 0xE  ? 3
                             : (byte >> 3) == 0x1E ? 4
                                                   : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
        // E2 82 AC gives 2, then 2 * 64 + 2 = 130, then 130 * 64 + 44 = 8364, which is U+20AC.
        std::uint32_t code = length == 1 ? byte : byte & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        // Indexed by length: the smallest code that needs that many bytes. C0 80 decodes to 0,
        // below 0x80, and is refused.
        constexpr std::uint32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < SMALLEST[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// One to ten digits, with no sign or spaces. The text is stored as posted and not converted, so a
// value past 32 bits does not overflow here.
bool IsWholeNumber(const std::string& text) {
    return !text.empty() && text.size() <= 10 &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

bool IsDecimal(const std::string& text) {
    // strtod skips leading white space, so blanks are refused before it runs.
    if (text.empty() || text.size() > 32 || text.find_first_of(" \t\n") != std::string::npos) {
        return false;
    }
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    // The whole text must be consumed: for "12.5s" strtod stops after four of five characters and
    // the check fails. An embedded NUL stops it early too.
    return end == text.c_str() + text.size();
}

// Fixed width with the date first, so Summary can cut the day from the first ten characters.
// gmtime_r fills a local tm, where gmtime would use one shared between threads.
std::string UtcNow() {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// One prepared statement for the length of a call.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        _status = sqlite3_prepare_v2(db, sql, -1, &_statement, nullptr);
    }
    ~Statement() { sqlite3_finalize(_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool IsPrepared() const { return _status == SQLITE_OK && _statement; }
    sqlite3_stmt* Get() const { return _statement; }

private:
    sqlite3_stmt* _statement = nullptr;
    int _status = SQLITE_ERROR;
};

engine::Status Run(sqlite3* db, const char* sql) {
    Statement statement(db, sql);
    if (!statement.IsPrepared()) {
        return engine::Error{fmt::format("'{}' failed: {}", sql, sqlite3_errmsg(db))};
    }
    int step = SQLITE_ROW;
    while (step == SQLITE_ROW) {
        step = sqlite3_step(statement.Get());
    }
    if (step != SQLITE_DONE) {
        return engine::Error{fmt::format("'{}' failed: {}", sql, sqlite3_errmsg(db))};
    }
    return {};
}

// SQL NULL arrives as a null pointer, which std::string must not be built from, so it becomes an
// empty string.
std::string Column(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text ? reinterpret_cast<const char*>(text) : "";
}

}  // namespace

// Splits at '&' and at each pair's first '=' before decoding, so an escaped %26 or %3D inside a
// value is data and not a separator.
engine::Result<UsageRecord> ParseUsageForm(std::string_view body) {
    if (body.empty()) {
        return engine::Error{"The post is empty; a usage record has entry.* fields."};
    }
    std::map<Field, std::string> values;
    std::size_t begin = 0;
    // Stepping to end + 1 ends the loop: for a 3-byte body without '&', end is 3 and begin becomes
    // 4. A trailing '&' leaves an empty pair, which is skipped.
    while (begin <= body.size()) {
        std::size_t end = std::min(body.find('&', begin), body.size());
        std::string_view pair = body.substr(begin, end - begin);
        begin = end + 1;
        if (pair.empty()) {
            continue;
        }
        std::size_t equals = pair.find('=');
        auto key = DecodeFormText(pair.substr(0, equals));
        auto value = DecodeFormText(equals == std::string_view::npos ? std::string_view{}
                                                                     : pair.substr(equals + 1));
        if (!key || !value) {
            return engine::Error{"The form holds a broken %-escape."};
        }
        if (!IsUtf8(*key) || !IsUtf8(*value)) {
            return engine::Error{"The form is not UTF-8."};
        }
        auto known = std::find_if(FIELDS.begin(), FIELDS.end(),
                                  [&](const FieldKey& f) { return *key == f.Key; });
        if (known == FIELDS.end()) {
            return engine::Error{
                fmt::format("'{}' is not a field of a usage record.", key->substr(0, 64))};
        }
        // emplace does not overwrite, so a repeated field is refused rather than one value
        // silently winning.
        if (!values.emplace(known->Which, std::move(*value)).second) {
            return engine::Error{fmt::format("{} ({}) appears twice.", known->Key, known->Meaning)};
        }
    }
    // One event field is enough to make the record an event, which then needs all nine. A form
    // with only the AR status added to the six common fields fails with the view mode missing.
    bool isEvent = false;
    for (const FieldKey& field : FIELDS) {
        isEvent = isEvent || (IsEventField(field.Which) && values.count(field.Which));
    }
    for (const FieldKey& field : FIELDS) {
        if (values.count(field.Which) == 0 && (isEvent || !IsEventField(field.Which))) {
            return engine::Error{fmt::format("{} ({}) is missing.", field.Key, field.Meaning)};
        }
    }
    UsageRecord record;
    record.Room = values[Field::Room];
    record.PlayerCount = values[Field::PlayerCount];
    record.DeviceId = values[Field::DeviceId];
    record.Nickname = values[Field::Nickname];
    record.Message = values[Field::Message];
    record.Seconds = values[Field::Seconds];
    // Left unset for a join record, so the columns become NULL and Summary's IS NOT NULL filters
    // pass it over. Reading them through values[] regardless would give empty strings instead.
    if (isEvent) {
        record.ArStatus = values[Field::ArStatus];
        record.ViewMode = values[Field::ViewMode];
        record.RoomModes = values[Field::RoomModes];
    }
    if (!IsWholeNumber(record.PlayerCount)) {
        return engine::Error{"The player count is not a whole number."};
    }
    if (record.ViewMode && !IsWholeNumber(*record.ViewMode)) {
        return engine::Error{"The view mode is not a whole number."};
    }
    if (!IsDecimal(record.Seconds)) {
        return engine::Error{"The seconds since start are not a number."};
    }
    return record;
}

engine::Result<std::unique_ptr<UsageStore>> UsageStore::Open(const std::string& path) {
    // Owned from the start so that an early return closes the handle; SQLite can hand one back
    // even when opening fails.
    std::unique_ptr<UsageStore> store(new UsageStore());
    auto fail = [&](const std::string& what) {
        return engine::Error{
            fmt::format("the usage database '{}' {}: {}", path, what,
                        store->_db ? sqlite3_errmsg(store->_db) : "out of memory")};
    };
    if (sqlite3_open_v2(path.c_str(), &store->_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        return fail("cannot be opened");
    }
    // Set before the first statement: the journal switch and BEGIN IMMEDIATE need locks another
    // process may hold, and can now wait up to 5 seconds.
    sqlite3_busy_timeout(store->_db, 5000);
    for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL"}) {
        if (engine::Status status = Run(store->_db, pragma); !status) {
            return engine::Error{
                fmt::format("the usage database '{}': {}", path, status.ErrorMessage())};
        }
    }
    // The schema is made in one transaction, so a kill part-way leaves none.
    const char* schema[] = {
        "BEGIN IMMEDIATE",
        "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)",
        "INSERT INTO schema_version (version) SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM "
        "schema_version)",
        "CREATE TABLE IF NOT EXISTS usage_records ("
        " id INTEGER PRIMARY KEY, received_at TEXT NOT NULL, address TEXT NOT NULL,"
        " room TEXT NOT NULL, player_count TEXT NOT NULL, device_id TEXT NOT NULL,"
        " nickname TEXT NOT NULL, ar_status TEXT, view_mode TEXT, message TEXT NOT NULL,"
        " room_modes TEXT, seconds TEXT NOT NULL)",
        "COMMIT",
    };
    // BEGIN IMMEDIATE takes the write lock up front, so two servers starting together cannot both
    // find schema_version empty and add a row.
    for (const char* sql : schema) {
        if (engine::Status status = Run(store->_db, sql); !status) {
            Run(store->_db, "ROLLBACK");
            return engine::Error{
                fmt::format("the usage database '{}': {}", path, status.ErrorMessage())};
        }
    }
    Statement version(store->_db, "SELECT MAX(version) FROM schema_version");
    if (!version.IsPrepared() || sqlite3_step(version.Get()) != SQLITE_ROW) {
        return fail("has no readable schema version");
    }
    int found = sqlite3_column_int(version.Get(), 0);
    if (found > SCHEMA_VERSION) {
        return engine::Error{
            fmt::format("the usage database '{}' has schema {}, newer than this server's {}; use a "
                        "newer server or another --usage-db",
                        path, found, SCHEMA_VERSION)};
    }
    // Prepared once and reused by every Insert. Its eleven parameters follow the column list, so
    // this SQL and the bind calls must change together.
    if (sqlite3_prepare_v2(
            store->_db,
            "INSERT INTO usage_records (received_at, address, room, player_count, device_id,"
            " nickname, ar_status, view_mode, message, room_modes, seconds)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            -1, &store->_insert, nullptr) != SQLITE_OK) {
        return fail("cannot take records");
    }
    return store;
}

UsageStore::~UsageStore() {
    // The statement goes first: sqlite3_close_v2 keeps a connection with live statements open
    // until they are finalized. Both calls accept null, which a failed Open can leave behind.
    sqlite3_finalize(_insert);
    sqlite3_close_v2(_db);
}

engine::Status UsageStore::Insert(const UsageRecord& record, const std::string& address) {
    std::lock_guard<std::mutex> lock(_mutex);
    std::string receivedAt = UtcNow();
    auto text = [&](int index, const std::string& value) {
        // The length is passed, so text after an embedded NUL is kept, and SQLITE_TRANSIENT makes
        // SQLite copy it. Empty text is bound as '' rather than NULL, which the NOT NULL columns
        // need.
        sqlite3_bind_text(_insert, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT);
    };
    auto optional = [&](int index, const std::optional<std::string>& value) {
        if (value) {
            text(index, *value);
        } else {
            sqlite3_bind_null(_insert, index);
        }
    };
    text(1, receivedAt);
    text(2, address);
    text(3, record.Room);
    text(4, record.PlayerCount);
    text(5, record.DeviceId);
    text(6, record.Nickname);
    optional(7, record.ArStatus);
    optional(8, record.ViewMode);
    text(9, record.Message);
    optional(10, record.RoomModes);
    text(11, record.Seconds);
    // Outside a transaction the step also commits. Its code is kept while the statement is reset,
    // so the next record can reuse the statement even after a failure.
    int step = sqlite3_step(_insert);
    sqlite3_reset(_insert);
    sqlite3_clear_bindings(_insert);
    if (step != SQLITE_DONE) {
        return engine::Error{fmt::format("the record was not stored: {}", sqlite3_errmsg(_db))};
    }
    return {};
}

engine::Result<nlohmann::json> UsageStore::Summary() {
    std::lock_guard<std::mutex> lock(_mutex);
    nlohmann::json out;
    struct Query {
        const char* Key;
        const char* Sql;
        std::vector<const char*> Columns;
    };
    // Each list is capped, so the answer stays small however much is stored.
    const Query queries[] = {
        {"joins",
         "SELECT room, substr(received_at, 1, 10) AS day, COUNT(*) FROM usage_records"
         " WHERE message = 'Joined Room.' GROUP BY room, day ORDER BY day DESC, room LIMIT 500",
         {"room", "day", "joins"}},
        {"view_modes",
         "SELECT view_mode, COUNT(*) FROM usage_records WHERE view_mode IS NOT NULL"
         " GROUP BY view_mode ORDER BY view_mode LIMIT 100",
         {"view_mode", "records"}},
        {"room_modes",
         "SELECT room_modes, COUNT(*) FROM usage_records WHERE room_modes IS NOT NULL"
         " GROUP BY room_modes ORDER BY COUNT(*) DESC LIMIT 100",
         {"room_modes", "records"}},
    };
    for (const Query& query : queries) {
        Statement statement(_db, query.Sql);
        if (!statement.IsPrepared()) {
            return engine::Error{fmt::format("the usage summary failed: {}", sqlite3_errmsg(_db))};
        }
        // An explicit array, so a query without rows gives [] and not null.
        nlohmann::json rows = nlohmann::json::array();
        while (sqlite3_step(statement.Get()) == SQLITE_ROW) {
            nlohmann::json row;
            // The last column is the count and is read as an integer below; the others are text.
            // For joins, i takes 0 and 1 and the count is column 2.
            for (std::size_t i = 0; i + 1 < query.Columns.size(); ++i) {
                row[query.Columns[i]] = Column(statement.Get(), static_cast<int>(i));
            }
            row[query.Columns.back()] =
                sqlite3_column_int64(statement.Get(), static_cast<int>(query.Columns.size() - 1));
            rows.push_back(std::move(row));
        }
        out[query.Key] = std::move(rows);
    }
    Statement count(_db, "SELECT COUNT(*) FROM usage_records");
    out["records"] = count.IsPrepared() && sqlite3_step(count.Get()) == SQLITE_ROW
                         ? sqlite3_column_int64(count.Get(), 0)
                         : 0;
    return out;
}

}  // namespace vellumbra::admin
