#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vellumbra::testing {

// The built vellumbra-server: $VELLUMBRA_SERVER, or the one in the build tree
// next to the test executables. Empty when neither exists.
std::filesystem::path ServerBinary();

// The real room server as a child process whose output the test reads. Every
// wait is bounded, so a broken server fails a test instead of hanging it; the
// destructor kills what is left.
class ServerProcess {
public:
    ServerProcess() = default;
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess();

    bool Start(std::vector<std::string> args);
    // Starts another program the same way (a Redis server for the cluster's
    // tests).
    bool StartProgram(const std::filesystem::path& binary, std::vector<std::string> args);
    // Starts it on 127.0.0.1 with a port the system chooses and waits until it
    // listens; `extraArgs` follow the address and port. Returns the port, 0
    // on failure (Error and Output say why).
    std::uint16_t StartOnLoopback(std::vector<std::string> extraArgs, int timeoutMs = 5000);
    // Reads output until it contains text, for at most timeoutMs.
    bool WaitFor(const std::string& text, int timeoutMs);
    // Stops the server with SIGTERM; returns its exit code, or -1 when it had
    // to be killed.
    int Stop(int timeoutMs);
    // Sends the server a signal (SIGHUP, SIGTERM) and returns at once.
    void Signal(int signal);
    // Ends the server at once with SIGKILL, as a crash would, and reaps it.
    void Kill();
    // The server's resident memory now and at its most so far, in bytes (0
    // when it is not running).
    std::size_t ResidentBytes() const;
    std::size_t PeakResidentBytes() const;

    std::string Output;
    std::string Error;

private:
    // Moves what the reader collected into Output, waiting up to timeoutMs
    // for some; false when nothing came.
    bool ReadSome(int timeoutMs);
    void EndReader();

    pid_t _pid = 0;
    int _output = -1;
    // Reads the server's output as it comes: a full pipe would stop the
    // server at its next log line.
    std::thread _reader;
    std::mutex _mutex;
    std::condition_variable _arrived;
    std::string _collected;
    bool _ended = false;
};

}  // namespace vellumbra::testing
