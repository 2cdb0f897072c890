#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "support/server_process.hpp"
#include "support/temp_folder.hpp"

namespace vellumbra::testing {

// redis-server on PATH; empty when it is not installed.
std::filesystem::path RedisBinary();

// A Redis server of the test's own on 127.0.0.1, on a port free when it
// starts, keeping nothing on disk but in its own temporary folder. It can be
// stopped and started again on the same port, as an operator's restart.
class RedisProcess {
public:
    // Empty password: none asked.
    explicit RedisProcess(std::string password = {});
    ~RedisProcess();

    // Starts it (again) and waits until it accepts connections; false with
    // Error() saying why.
    bool Start();
    void Stop();
    std::uint16_t Port() const { return _port; }
    std::string Url() const { return "redis://127.0.0.1:" + std::to_string(_port); }
    const std::string& Error() const { return _error; }

private:
    std::string _password;
    TempFolder _folder{"vellumbra-redis"};
    std::unique_ptr<ServerProcess> _process;
    std::uint16_t _port = 0;
    std::string _error;
};

}  // namespace vellumbra::testing
