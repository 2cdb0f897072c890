/*
 * Holds typed key-value settings in memory and mirrors them to a JSON file. The constructor loads
 * the file once; after that, reads are answered from the map, while each change that takes effect
 * there rewrites the whole file. Problems with the file are logged and do not stop the program: an
 * unusable file means starting from defaults, a bad entry is dropped alone, and a failed save
 * leaves the change in memory.
 */
#include "vellumbra/engine/settings.hpp"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>

#include "vellumbra/engine/files.hpp"

namespace vellumbra::engine {

namespace {

using Json = nlohmann::json;

// Save writes both values and CheckHeader demands an exact match, so changing either one makes
// existing files unusable and Load sets them aside.
constexpr const char* FORMAT_NAME = "vellumbra-settings";
constexpr int FORMAT_VERSION = 1;

// nlohmann writes NaN and infinities as null, so they are stored as strings.
Json FloatToJson(float value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    // A float widened to double is printed with enough digits to read back
    // the same double, which narrows back to the same float.
    return static_cast<double>(value);
}

// Reads back what FloatToJson wrote, including the three special strings. Whole numbers are
// accepted too, so a stored 1 loads as 1.0.
std::optional<float> FloatFromJson(const Json& value) {
    if (value.is_number()) {
        double number = value.get<double>();
        // Rejects numbers that a float cannot hold, such as 1e39, before the cast. The negated
        // comparison would also reject NaN, for which <= is false.
        if (!(std::fabs(number) <= std::numeric_limits<float>::max())) {
            return std::nullopt;
        }
        return static_cast<float>(number);
    }
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text == "nan") {
            return std::numeric_limits<float>::quiet_NaN();
        }
        if (text == "inf") {
            return std::numeric_limits<float>::infinity();
        }
        if (text == "-inf") {
            return -std::numeric_limits<float>::infinity();
        }
    }
    return std::nullopt;
}

std::optional<int> IntFromJson(const Json& value) {
    // nlohmann parses non-negative integers as unsigned and also reports them as integers, so this
    // test must come first; otherwise a huge unsigned value would be read as signed. 3000000000 is
    // above the int maximum of 2147483647 and gives nothing, as does 2.0, which is not an integer
    // type in JSON terms here.
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
            return static_cast<int>(number);
        }
        return std::nullopt;
    }
    if (value.is_number_integer()) {
        auto number = value.get<std::int64_t>();
        if (number >= std::numeric_limits<int>::min() &&
            number <= std::numeric_limits<int>::max()) {
            return static_cast<int>(number);
        }
    }
    return std::nullopt;
}

// The reason the whole file cannot be used, if any.
std::optional<std::string> CheckHeader(const Json& root) {
    if (!root.is_object()) {
        return std::string("the top level is not an object");
    }
    auto format = root.find("format");
    if (format == root.end() || !format->is_string() || *format != FORMAT_NAME) {
        return std::string("it is not a settings file (wrong \"format\")");
    }
    auto version = root.find("version");
    if (version == root.end() || !version->is_number_integer()) {
        return std::string("\"version\" is missing or not an integer");
    }
    // Reached only when the version is known to be an integer; newer and older versions are
    // refused alike.
    if (*version != FORMAT_VERSION) {
        return "version " + version->dump() + " is not supported";
    }
    auto values = root.find("values");
    if (values == root.end() || !values->is_object()) {
        return std::string("\"values\" is missing or not an object");
    }
    return std::nullopt;
}

// Parses and checks the file; gives the reason it cannot be used, if any.
std::optional<std::string> Parse(const std::vector<std::uint8_t>& bytes, Json& root) {
    if (bytes.empty()) {
        return std::string("the file is empty");
    }
    try {
        root = Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::exception& exception) {
        // nlohmann prefixes its messages with an id like
        // "[json.exception.parse_error.101] "; the rest is the reason.
        std::string_view reason = exception.what();
        // Cuts up to and including the first "] ", and leaves a message without that prefix whole.
        if (auto end = reason.find("] "); reason.starts_with('[') && end != reason.npos) {
            reason.remove_prefix(end + 2);
        }
        return std::string(reason);
    }
    return CheckHeader(root);
}

}  // namespace

Settings::Settings(std::filesystem::path file, Log& log) : _file(std::move(file)), _log(log) {
    Load();
}

void Settings::Load() {
    const std::string path = _file.string();
    std::error_code error;
    // This overload reports trouble through the error code instead of throwing. A file that is
    // simply absent, as on a first run, leaves the code clear and stays unlogged.
    if (!std::filesystem::exists(_file, error)) {
        if (error) {
            _log.Error("Cannot read stored settings '{}': {}; starting from defaults", path,
                       error.message());
        }
        return;
    }

    // Holds the reason the content is unusable. Once set, the file is moved aside and no entry is
    // read.
    std::optional<std::string> corrupt;
    Json root;
    auto size = std::filesystem::file_size(_file, error);
    // Checked before reading, so an oversized file is never pulled into memory. If the size query
    // itself fails, ReadFile decides whether the file can be used.
    if (!error && size > MAX_FILE_BYTES) {
        corrupt = fmt::format("it is {} bytes, more than the limit of {}", size, MAX_FILE_BYTES);
    } else {
        auto bytes = ReadFile(_file, MAX_FILE_BYTES);
        if (!bytes) {
            // Not a bad file but one we cannot read: leave it where it is.
            _log.Error("{}; starting from default settings", bytes.ErrorMessage());
            return;
        }
        corrupt = Parse(bytes.Value(), root);
    }

    if (corrupt) {
        // Set aside rather than overwritten by the next Set, so that a user
        // or developer can still recover what was in it.
        auto aside = _file;
        // Appends to the full file name, so "a.json" becomes "a.json.corrupt" in the same folder.
        aside += ".corrupt";
        std::filesystem::rename(_file, aside, error);
        if (error) {
            _log.Error(
                "Stored settings '{}' are unusable ({}) and could not be set aside ({}); "
                "starting from defaults",
                path, *corrupt, error.message());
        } else {
            _log.Error(
                "Stored settings '{}' are unusable ({}); kept them as '{}' and started from "
                "defaults",
                path, *corrupt, aside.string());
        }
        return;
    }

    // Each entry is judged on its own. A dropped one is missing from _values, so it also
    // disappears from the file at the next save.
    for (const auto& item : root["values"].items()) {
        const std::string& key = item.key();
        const Json& entry = item.value();
        auto drop = [&](std::string_view reason) {
            _log.Warning("Stored setting '{}' in '{}' dropped: {}", key, path, reason);
        };
        if (key.empty()) {
            drop("the key is empty");
            continue;
        }
        if (!entry.is_object()) {
            drop("the entry is not an object");
            continue;
        }
        // The type is stored beside the value because JSON alone does not separate int from float:
        // a float 1.0 must not come back as an int.
        auto type = entry.find("type");
        auto value = entry.find("value");
        if (type == entry.end() || !type->is_string()) {
            drop("no \"type\"");
            continue;
        }
        if (value == entry.end()) {
            drop("no \"value\"");
            continue;
        }
        const auto& typeName = type->get_ref<const std::string&>();
        if (typeName == "string") {
            if (!value->is_string()) {
                drop("the value is not a string");
                continue;
            }
            _values[key] = value->get<std::string>();
        } else if (typeName == "int") {
            auto number = IntFromJson(*value);
            if (!number) {
                drop("the value is not an int");
                continue;
            }
            // The C++ type assigned here decides which getter will find the value later.
            _values[key] = *number;
        } else if (typeName == "float") {
            auto number = FloatFromJson(*value);
            if (!number) {
                drop("the value is not a float");
                continue;
            }
            _values[key] = *number;
        } else {
            drop("unknown type \"" + typeName + "\"");
        }
    }
}

bool Settings::HasKey(const std::string& key) const {
    return _values.contains(key);
}

// The fallback is returned for a missing key and also for a value of another type; nothing is
// converted. After SetInt("a", 3), GetString("a", "x") gives "x". The other getters follow the
// same rule.
std::string Settings::GetString(const std::string& key, const std::string& fallback) const {
    auto found = _values.find(key);
    if (found == _values.end()) {
        return fallback;
    }
    const auto* value = std::get_if<std::string>(&found->second);
    return value != nullptr ? *value : fallback;
}

int Settings::GetInt(const std::string& key, int fallback) const {
    auto found = _values.find(key);
    if (found == _values.end()) {
        return fallback;
    }
    const auto* value = std::get_if<int>(&found->second);
    return value != nullptr ? *value : fallback;
}

float Settings::GetFloat(const std::string& key, float fallback) const {
    auto found = _values.find(key);
    if (found == _values.end()) {
        return fallback;
    }
    const auto* value = std::get_if<float>(&found->second);
    return value != nullptr ? *value : fallback;
}

void Settings::SetString(const std::string& key, const std::string& value) {
    Set(key, value);
}

void Settings::SetInt(const std::string& key, int value) {
    Set(key, value);
}

void Settings::SetFloat(const std::string& key, float value) {
    Set(key, value);
}

// The setters all end here. A new value replaces the old one together with its type, so a key can
// turn from int to string.
void Settings::Set(const std::string& key, Value value) {
    // Stops builds with assertions enabled; where they are compiled out, the check below logs and
    // ignores the call. Load drops empty keys as well, so the map holds none.
    assert(!key.empty() && "Settings keys must be non-empty");
    if (key.empty()) {
        _log.Error("A setting with an empty key was not stored: keys must be non-empty");
        return;
    }
    // Memory is updated before the file, so the new value is readable in this run even if the save
    // fails.
    _values[key] = std::move(value);
    Save("setting '" + key + "'");
}

void Settings::DeleteKey(const std::string& key) {
    // erase returns how many entries it removed, so deleting an unknown key writes nothing.
    if (_values.erase(key) > 0) {
        Save("deleting '" + key + "'");
    }
}

void Settings::DeleteAll() {
    _values.clear();
    // The file is not removed; it is rewritten with an empty "values" object, which loads as no
    // settings.
    Save("deleting all settings");
}

// Builds the document anew from _values, so the result does not depend on what the file held
// before. The change text is used only in the failure message.
void Settings::Save(const std::string& change) {
    Json values = Json::object();
    for (const auto& [key, value] : _values) {
        Json entry;
        if (const auto* text = std::get_if<std::string>(&value)) {
            entry = {{"type", "string"}, {"value", *text}};
        } else if (const auto* number = std::get_if<int>(&value)) {
            entry = {{"type", "int"}, {"value", *number}};
        } else {
            // The last branch takes for granted that what remains is a float. A type added to
            // Value needs its own branch here and in Load, or std::get would throw.
            entry = {{"type", "float"}, {"value", FloatToJson(std::get<float>(value))}};
        }
        values[key] = std::move(entry);
    }
    Json root = {
        {"format", FORMAT_NAME}, {"version", FORMAT_VERSION}, {"values", std::move(values)}};
    // Indents by two spaces. The replace handler swaps invalid UTF-8 for the replacement
    // character, where the default would throw; such a string therefore reads back changed after a
    // restart.
    auto text = root.dump(2, ' ', false, Json::error_handler_t::replace);
    text += '\n';
    if (auto status = WriteFileAtomic(_file, text); !status) {
        _log.Error("Could not save stored settings after {}: {}; the change is kept in memory only",
                   change, status.ErrorMessage());
    }
}

}  // namespace vellumbra::engine
