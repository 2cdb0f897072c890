/*
 * Answers a picture request either through a zenity child process or through a list built from UI
 * objects. The request's reply waits in _reply while a hook in the Input phase reads the child's
 * output, or while the list's buttons wait for a click. Both routes end in Finish, which hands
 * over a path, or nullopt for a cancelled pick. The child's id, the pipe and the list handle
 * together tell which route is open.
 */
#include "app/gallery/file_chooser.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// POSIX leaves this declaration to the program; it passes the client's own environment on to
// zenity.
extern char** environ;

namespace vellumbra::app {

namespace {

// A path printed by zenity longer than this is not one we asked for.
constexpr std::size_t MAXIMUM_PATH_BYTES = 4096;

const engine::Vector4 DIM(0.0f, 0.0f, 0.0f, 0.6f);
const engine::Vector4 BOX(0.18f, 0.19f, 0.23f, 0.98f);
const engine::Vector4 ENTRY(0.93f, 0.93f, 0.95f, 1.0f);
const engine::Vector4 LIGHT_TEXT(1.0f, 1.0f, 1.0f, 1.0f);
const engine::Vector4 DARK_TEXT(0.0f, 0.0f, 0.0f, 1.0f);

// Takes XDG_PICTURES_DIR only when it is absolute, and without checking that it exists. HOME falls
// back to "/" when unset or empty.
std::filesystem::path DefaultPicturesFolder() {
    if (const char* pictures = std::getenv("XDG_PICTURES_DIR");
        pictures != nullptr && pictures[0] == '/') {
        return pictures;
    }
    const char* home = std::getenv("HOME");
    std::filesystem::path base = home != nullptr && home[0] != '\0' ? home : "/";
    std::error_code ignored;
    if (std::filesystem::is_directory(base / "Pictures", ignored)) {
        return base / "Pictures";
    }
    return base;
}

bool IsPictureName(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes of a non-ASCII name can have.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".png" || extension == ".jpg" || extension == ".jpeg";
}

// The label is a child of the button's object and has its size; the caller attaches the click
// action.
engine::Handle<engine::Button> AddEntry(engine::World& world, engine::SceneObject& parent,
                                        const std::string& name, engine::Vector2 position,
                                        engine::Vector2 size, const std::string& text) {
    auto element = engine::CreateUiObject(world, name, &parent, position, size);
    element->Object().AddComponent<engine::ImageElement>(nullptr, ENTRY);
    auto button = element->Object().AddComponent<engine::Button>();
    auto label = engine::CreateUiObject(world, name + " Text", &element->Object(), {0, 0}, size);
    label->Object().AddComponent<engine::Label>(text, DARK_TEXT, 18.0f);
    return button;
}

}  // namespace

bool IsOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) {
        return false;
    }
    std::string_view rest = path;
    while (!rest.empty()) {
        std::size_t colon = rest.find(':');
        std::string_view folder = rest.substr(0, colon);
        // After the last colon the remainder becomes empty, which ends the loop.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (folder.empty()) {
            continue;
        }
        std::string candidate = std::string(folder) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

FileChooser::FileChooser(engine::Device& device)
    : _device(device), _folder(DefaultPicturesFolder()) {
    _hook = _device.AddPhaseHook(engine::FramePhase::Input, [this] { Poll(); });
}

FileChooser::~FileChooser() {
    // The hook captures this, so it must go before the object does. A pick still open is dropped
    // without a reply.
    _device.RemovePhaseHook(engine::FramePhase::Input, _hook);
    StopZenity();
}

void FileChooser::Install(bool allowZenity) {
    _allowZenity = allowZenity;
    _device.Service<media::GalleryPicker>().SetAnswerer(
        [this](const std::string& title, const std::string&, media::PickReply reply) {
            Answer(title, std::move(reply));
        });
}

std::vector<std::filesystem::path> FileChooser::ListPictures(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    // The error_code overloads keep a missing or unreadable folder from throwing: it gives an
    // empty list, and an error part way ends the walk with what was found so far.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code ignored;
        if (entry->is_regular_file(ignored) && IsPictureName(entry->path())) {
            found.push_back(entry->path());
        }
    }
    // Directory order is unspecified, so the sort must come before the cut for the first names to
    // be the ones kept.
    std::sort(found.begin(), found.end());
    if (found.size() > MAXIMUM_LISTED) {
        found.resize(MAXIMUM_LISTED);
    }
    return found;
}

void FileChooser::Answer(const std::string& title, media::PickReply reply) {
    // Stored before either route starts, since Finish takes the reply from here. A zenity that
    // fails to start falls through to the list.
    _reply = std::move(reply);
    if (_allowZenity && IsOnPath("zenity") && StartZenity(title)) {
        return;
    }
    ShowList(title);
}

bool FileChooser::StartZenity(const std::string& title) {
    int pipe[2];
    // Close-on-exec keeps both original pipe ends out of the child; the copy that dup2 puts on its
    // standard output does not inherit the flag.
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    // Appending an empty name to the folder adds a trailing slash, so zenity opens inside the
    // folder instead of selecting it in its parent.
    std::vector<std::string> args = {
        "zenity", "--file-selection", "--title=" + title,
        "--file-filter=Pictures | *.png *.PNG *.jpg *.JPG *.jpeg *.JPEG",
        "--filename=" + (_folder / "").string()};
    std::vector<char*> argv;
    // The pointers refer into args, which must stay unchanged until the spawn; the list has to end
    // with a null.
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawnp returns the error number instead of setting errno, hence strerror(failed)
    // below.
    int failed = posix_spawnp(&child, "zenity", &actions, nullptr, argv.data(), environ);
    // The parent's write end is closed next: while it stayed open, reading would not reach the end
    // of output, even after zenity had exited.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (failed != 0) {
        ::close(pipe[0]);
        _device.GetLog().Warning("Could not start zenity: {}; showing the pictures folder instead",
                                 std::strerror(failed));
        return false;
    }
    ::fcntl(pipe[0], F_SETFL, ::fcntl(pipe[0], F_GETFL) | O_NONBLOCK);
    // From here on Poll reaps the child and closes the pipe, or StopZenity does if the chooser
    // goes first.
    _zenity = child;
    _output = pipe[0];
    _read.clear();
    return true;
}

void FileChooser::ShowList(const std::string& title) {
    engine::World& world = _device.GetWorld();
    auto root = engine::CreateUiObject(world, "File Chooser", nullptr, {0, 0}, {0, 0});
    root->StretchToParent = true;
    root->Object().AddComponent<engine::ImageElement>(nullptr, DIM);
    _list = root->Object().Self();

    std::vector<std::filesystem::path> pictures = ListPictures(_folder);
    // One row of 44 is kept even for an empty folder, for its message. Three pictures give a
    // height of 252 and rows at y 152, 108 and 64, above the Cancel button at 12.
    const engine::Vector2 boxSize(
        640.0f, 120.0f + 44.0f * static_cast<float>(std::max<std::size_t>(pictures.size(), 1)));
    auto box = engine::CreateUiObject(world, "Box", &root->Object(), {0, 0}, boxSize);
    box->SetAnchor(engine::Anchor::CENTER);
    box->Object().AddComponent<engine::ImageElement>(nullptr, BOX);
    auto heading =
        engine::CreateUiObject(world, "Title", &box->Object(), {20, boxSize.y - 50}, {600, 40});
    heading->Object().AddComponent<engine::Label>(title.empty() ? "Choose a picture" : title,
                                                  LIGHT_TEXT, 22.0f);

    float y = boxSize.y - 100.0f;
    if (pictures.empty()) {
        auto empty = engine::CreateUiObject(world, "Empty", &box->Object(), {20, y}, {600, 40});
        empty->Object().AddComponent<engine::Label>("No pictures in " + _folder.string(),
                                                    LIGHT_TEXT, 18.0f);
    }
    for (const std::filesystem::path& picture : pictures) {
        auto entry = AddEntry(world, box->Object(), "Picture " + picture.filename().string(),
                              {20, y}, {600, 38}, picture.filename().string());
        // The path is captured by value, as the vector of pictures ends with this call.
        entry->AddClickAction([this, path = picture.string()] { Finish(path); });
        y -= 44.0f;
    }
    auto cancel = AddEntry(world, box->Object(), "Cancel", {20, 12}, {600, 38}, "CANCEL");
    cancel->AddClickAction([this] { Finish(std::nullopt); });
}

void FileChooser::Finish(std::optional<std::string> path) {
    if (_list) {
        _list->Destroy();
        _list.Reset();
    }
    // The member is emptied before the call, so a reply that asks for another picture can store a
    // new one without losing it here.
    media::PickReply reply = std::move(_reply);
    _reply = nullptr;
    if (reply) {
        reply(std::move(path));
    }
}

// Answer sets the reply and opens its route in one call, so a reply with neither list nor child
// means that the list's object has gone.
void FileChooser::Poll() {
    // A scene load takes the list with it: the pick then counts as cancelled.
    if (_reply && !_list && _zenity <= 0) {
        Finish(std::nullopt);
        return;
    }
    if (_zenity <= 0) {
        return;
    }
    char buffer[512];
    // The read end is non-blocking, so this takes what has arrived without holding up the frame.
    for (;;) {
        ssize_t got = ::read(_output, buffer, sizeof buffer);
        if (got > 0) {
            if (_read.size() + static_cast<std::size_t>(got) <= MAXIMUM_PATH_BYTES) {
                _read.append(buffer, static_cast<std::size_t>(got));
            }
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            return;  // still open: ask again next frame
        }
        break;  // end of output
    }
    int status = 0;
    // Zenity may close its output shortly before it exits. The pipe then stays open here, and the
    // next frame meets the end of output again and repeats the check.
    if (::waitpid(_zenity, &status, WNOHANG) != _zenity) {
        return;
    }
    ::close(_output);
    // Cleared before Finish, whose reply may start another zenity that sets these fields anew.
    _output = -1;
    _zenity = 0;
    // Zenity ends the path it prints with a newline, which is not part of the name.
    while (!_read.empty() && (_read.back() == '\n' || _read.back() == '\r')) {
        _read.pop_back();
    }
    // A cancelled dialog exits with a non-zero status, so output alone does not count as a pick.
    bool picked = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !_read.empty();
    Finish(picked ? std::optional<std::string>(_read) : std::nullopt);
}

void FileChooser::StopZenity() {
    // Waiting after the signal reaps the child, so no zombie is left; it blocks until zenity has
    // ended.
    if (_zenity > 0) {
        ::kill(_zenity, SIGTERM);
        ::waitpid(_zenity, nullptr, 0);
        _zenity = 0;
    }
    if (_output >= 0) {
        ::close(_output);
        _output = -1;
    }
}

}  // namespace vellumbra::app
