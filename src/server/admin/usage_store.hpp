#pragma once

#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vellumbra/engine/result.hpp>

namespace vellumbra::admin {

// One usage record as a device posted it: every value is the posted text,
// unchanged. The three event fields are absent in a join record.
struct UsageRecord {
    std::string Room;
    std::string PlayerCount;
    std::string DeviceId;
    std::string Nickname;
    std::optional<std::string> ArStatus;
    std::optional<std::string> ViewMode;
    std::string Message;
    std::optional<std::string> RoomModes;
    std::string Seconds;
};

// Reads a usage log post: a URL-encoded form of the records' "entry.*"
// fields in any order, UTF-8. The error says what is wrong, for a 400.
engine::Result<UsageRecord> ParseUsageForm(std::string_view body);

// The usage records in SQLite: WAL journal, every commit synced before it is
// reported done, a schema version table, a busy timeout, and statements
// that are all prepared, so posted text only ever travels as bound values.
// Safe to call from several threads; calls are serialised.
class UsageStore {
public:
    // Creates the file and its schema when missing. A database of a newer
    // schema, or a file that is not a database, is an error.
    static engine::Result<std::unique_ptr<UsageStore>> Open(const std::string& path);
    ~UsageStore();
    UsageStore(const UsageStore&) = delete;
    UsageStore& operator=(const UsageStore&) = delete;

    // Stores one record; once this returns success the record survives the
    // process being killed.
    engine::Status Insert(const UsageRecord& record, const std::string& address);
    // {"records": N, "joins": [{"room", "day", "joins"}], "view_modes":
    // [{"view_mode", "records"}], "room_modes": [{"room_modes", "records"}]}
    engine::Result<nlohmann::json> Summary();

    static constexpr int SCHEMA_VERSION = 1;

private:
    UsageStore() = default;
    std::mutex _mutex;
    sqlite3* _db = nullptr;
    sqlite3_stmt* _insert = nullptr;
};

}  // namespace vellumbra::admin
