/*
 * Starts a program with its output going into a pipe, and lets a test wait for text in that
 * output, signal the process and collect its exit code. A reader thread moves bytes from the pipe
 * into _collected under the mutex; ReadSome and EndReader move them on into Output, which the
 * reader does not touch. A child must be gone before EndReader joins the thread, because the
 * reader runs until the pipe ends. A positive _pid marks a child that has not been reaped.
 */
#include "support/server_process.hpp"

#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace vellumbra::testing {

std::filesystem::path ServerBinary() {
    // The variable wins without a check that the file exists. Otherwise the search starts from the
    // test executable's folder, not the current directory.
    if (const char* path = std::getenv("VELLUMBRA_SERVER")) {
        return path;
    }
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    for (const char* candidate : {"../src/server/vellumbra-server", "server/vellumbra-server"}) {
        if (std::filesystem::exists(self / candidate)) {
            return self / candidate;
        }
    }
    return {};
}

bool ServerProcess::Start(std::vector<std::string> args) {
    // The old reader must be joined before StartProgram assigns a new thread: assigning over a
    // joinable std::thread terminates the program.
    Kill();
    EndReader();
    std::filesystem::path binary = ServerBinary();
    if (binary.empty()) {
        Error = "vellumbra-server was not found next to the tests (set VELLUMBRA_SERVER)";
        return false;
    }
    return StartProgram(binary, std::move(args));
}

bool ServerProcess::StartProgram(const std::filesystem::path& binary,
                                 std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0) {
        Error = "no pipe for the server's output";
        return false;
    }
    // Everything the child needs is made before fork: after it, only
    // async-signal-safe calls.
    std::string program = binary.string();
    std::vector<char*> argv;
    // argv points into program and args, so neither may change until execv has run.
    argv.push_back(program.data());
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    _pid = fork();
    if (_pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        execv(program.c_str(), argv.data());
        // Reached when execv fails. _exit skips the exit handlers and stdio buffers inherited from
        // the test. The parent still returns true and sees the failure as output that ends.
        _exit(127);
    }
    // While the parent held this write end open, the reader would never see the end of the pipe.
    close(out[1]);
    _output = out[0];
    if (_pid < 0) {
        Error = "fork failed";
        return false;
    }
    _ended = false;
    _reader = std::thread([this, fd = _output] {
        char buffer[4096];
        for (;;) {
            // Read without the lock, so a reader blocked on a quiet server does not hold up
            // ReadSome.
            ssize_t got = read(fd, buffer, sizeof(buffer));
            std::lock_guard<std::mutex> lock(_mutex);
            if (got <= 0) {
                _ended = true;
                _arrived.notify_all();
                return;
            }
            _collected.append(buffer, static_cast<std::size_t>(got));
            _arrived.notify_all();
        }
    });
    return true;
}

// The child is gone by now, so the pipe reaches its end and the reader stops.
void ServerProcess::EndReader() {
    if (_reader.joinable()) {
        // Joined before the close, as the reader uses the descriptor; after it, _collected needs
        // no lock.
        _reader.join();
    }
    if (_output >= 0) {
        close(_output);
        _output = -1;
    }
    Output += _collected;
    _collected.clear();
}

std::uint16_t ServerProcess::StartOnLoopback(std::vector<std::string> extraArgs, int timeoutMs) {
    // The admin listener's fixed default port would collide between tests
    // running side by side; tests about it turn it on with "--admin-port 0".
    std::vector<std::string> args = {"--bind", "127.0.0.1", "--port", "0", "--admin-port", "-1"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    const std::string listening = "listening on 127.0.0.1:";
    if (!Start(std::move(args)) || !WaitFor(listening, timeoutMs)) {
        return 0;
    }
    std::size_t at = Output.find(listening) + listening.size();
    std::size_t end = at;
    while (end < Output.size() && Output[end] >= '0' && Output[end] <= '9') {
        ++end;
    }
    int port = end > at ? std::stoi(Output.substr(at, end - at)) : 0;
    return port > 0 && port < 65536 ? static_cast<std::uint16_t>(port) : 0;
}

bool ServerProcess::WaitFor(const std::string& text, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Searches all of Output, so text that arrived earlier counts at once. The time left is worked
    // out anew for each read, which keeps the total within timeoutMs however often output arrives.
    while (Output.find(text) == std::string::npos) {
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        end - std::chrono::steady_clock::now())
                                        .count());
        if (left <= 0 || !ReadSome(left)) {
            return false;
        }
    }
    return true;
}

int ServerProcess::Stop(int timeoutMs) {
    if (_pid <= 0) {
        return -1;
    }
    kill(_pid, SIGTERM);
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        int status = 0;
        if (waitpid(_pid, &status, WNOHANG) == _pid) {
            // Cleared once reaped, because the system may give the number to another process.
            _pid = 0;
            // Collects the last output, until it ends or nothing comes for 10 ms.
            while (ReadSome(10)) {
            }
            if (!WIFEXITED(status)) {
                Error = "the server ended by signal " + std::to_string(WTERMSIG(status));
                return -1;
            }
            return WEXITSTATUS(status);
        }
        // At the end of the output poll returns at once; wait anyway.
        if (!ReadSome(10)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    kill(_pid, SIGKILL);
    waitpid(_pid, nullptr, 0);
    _pid = 0;
    return -1;
}

void ServerProcess::Signal(int signal) {
    // The guard matters: kill with 0 would signal the test's own process group, and with -1, left
    // by a failed fork, every process it may signal.
    if (_pid > 0) {
        kill(_pid, signal);
    }
}

void ServerProcess::Kill() {
    if (_pid > 0) {
        kill(_pid, SIGKILL);
        waitpid(_pid, nullptr, 0);
        _pid = 0;
    }
}

ServerProcess::~ServerProcess() {
    if (_pid > 0) {
        kill(_pid, SIGKILL);
        waitpid(_pid, nullptr, 0);
    }
    EndReader();
}

bool ServerProcess::ReadSome(int timeoutMs) {
    std::unique_lock<std::mutex> lock(_mutex);
    // Also wakes at the end of the output, so waiting on an ended server does not use up the
    // timeout. Testing _collected rather than _ended still delivers the final bytes.
    _arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [this] { return !_collected.empty() || _ended; });
    if (_collected.empty()) {
        return false;
    }
    Output += _collected;
    _collected.clear();
    return true;
}

namespace {

// A "Vm...:   N kB" line of the process's status, in bytes.
std::size_t StatusBytes(pid_t pid, const char* key) {
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    std::string line;
    while (std::getline(status, line)) {
        // Matches at the start of the line. For "VmRSS:   2048 kB", stoull skips the spaces and
        // stops after 2048, giving 2097152 bytes. A missing file or line gives 0.
        if (line.rfind(key, 0) == 0) {
            return std::stoull(line.substr(std::strlen(key))) * 1024;
        }
    }
    return 0;
}

}  // namespace

std::size_t ServerProcess::ResidentBytes() const {
    return _pid > 0 ? StatusBytes(_pid, "VmRSS:") : 0;
}

std::size_t ServerProcess::PeakResidentBytes() const {
    return _pid > 0 ? StatusBytes(_pid, "VmHWM:") : 0;
}

}  // namespace vellumbra::testing
