#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <variant>

#include "vellumbra/engine/log.hpp"

namespace vellumbra::engine {

// The device's stored string, int and float settings, kept in one JSON file.
// Every change is written through to the file before the call returns, so a
// process that dies right after a Set loses nothing. A file that cannot be
// used is set aside as "<file>.corrupt" with one error line in the log, and
// the store starts empty; a failed write is logged and the value stays in
// memory. Strings and keys are UTF-8; invalid sequences are saved as U+FFFD.
class Settings {
public:
    // Files larger than this are treated as corrupt rather than read.
    static constexpr std::size_t MAX_FILE_BYTES = 4u << 20;

    // Loads the file at once; a missing file is an empty store. The log must
    // outlive the settings.
    Settings(std::filesystem::path file, Log& log);

    bool HasKey(const std::string& key) const;
    // A key that is missing or holds another type gives the fallback.
    std::string GetString(const std::string& key, const std::string& fallback = "") const;
    int GetInt(const std::string& key, int fallback = 0) const;
    float GetFloat(const std::string& key, float fallback = 0.0f) const;

    // Keys must be non-empty. A Set replaces the key's value and type.
    void SetString(const std::string& key, const std::string& value);
    void SetInt(const std::string& key, int value);
    void SetFloat(const std::string& key, float value);
    void DeleteKey(const std::string& key);
    void DeleteAll();

    const std::filesystem::path& File() const { return _file; }

private:
    using Value = std::variant<std::string, int, float>;

    void Load();
    void Set(const std::string& key, Value value);
    void Save(const std::string& change);

    std::filesystem::path _file;
    Log& _log;
    std::map<std::string, Value, std::less<>> _values;
};

}  // namespace vellumbra::engine
