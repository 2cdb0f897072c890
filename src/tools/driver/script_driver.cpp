/*
 * Runs a script of JSON commands, one per line, against a device and writes one JSON answer for
 * each command. RunScript fetches a line, directly or through LineReader's thread in real time,
 * passes it to ScriptDriver::Answer, stamps the result with the device's clock and flushes it.
 * Answer screens the line's length, nesting and shape, then Run picks the handler by name;
 * handlers check their Arguments, find objects through ObjectDirectory and act through the
 * device's services. A refusal travels as a CommandError up to Answer, so it costs one answer and
 * the script goes on. Among the commands only the two waits step frames, so a script that feeds
 * input has to wait before it looks for what a frame makes of it.
 */
#include "tools/driver/script_driver.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <initializer_list>
#include <istream>
#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/room.hpp"
#include "platform/voice.hpp"
#include "platform/xr.hpp"
#include "tools/driver/object_directory.hpp"

namespace vellumbra::tools {

namespace {

using Json = nlohmann::json;

// The device time of one step. It does not apply when the options supply StepFrame, which then
// decides how far a frame goes.
constexpr double FRAME_SECONDS = 1.0 / 60.0;
// Measured on the device's clock, not the wall clock: at the step above it comes to about 600
// frames.
constexpr double DEFAULT_WAIT_FOR_SECONDS = 10.0;
constexpr int MAX_FINGER = 9;
// The largest screen side a script may ask for (8K and more): its colour and
// depth buffers stay within half a gigabyte.
constexpr int MAX_SCREEN_SIDE = 8192;
// Keeps the message about an ambiguous target readable: with 11 matches it names 8 and ends in
// "and 3 more".
constexpr std::size_t MAX_NAMED_IN_ERROR = 8;
constexpr std::size_t MAX_LABELS_PER_OBJECT = 64;
// Clicks by name use a pointer of their own, so that they never cut into a
// press the script made with "pointer" or "touch".
constexpr int DRIVER_POINTER = engine::UiEvents::PRIMARY_POINTER + 1;

// Why a command cannot run; the driver answers it and reads the next line.
// Thrown only while a command checks its arguments and looks up its target,
// never out of a frame.
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Borrows the JSON writer to put text in quotes and escape it, so a"b comes out as "a\"b". The
// replace handler matters because names may hold bytes that are not UTF-8, on which dump would
// otherwise throw while an error message is being built.
std::string Quoted(std::string_view text) {
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The arguments of one command, read with their types checked.
class Arguments {
public:
    // Keeps a reference, not a copy, so the parsed line must outlive this object. Answer holds it
    // in a local for the whole of Run.
    explicit Arguments(const Json& line) : _line(line) {}

    // Refuses arguments the command does not know: a misspelt one would
    // otherwise be ignored silently.
    void AllowOnly(std::initializer_list<std::string_view> names) const {
        for (const auto& [key, value] : _line.items()) {
            // The key that chose the handler is present in each line that gets this far, so
            // handlers need not list it.
            if (key == "command") {
                continue;
            }
            if (std::find(names.begin(), names.end(), key) == names.end()) {
                throw CommandError(fmt::format("unknown argument {}", Quoted(key)));
            }
        }
    }
    bool Has(std::string_view name) const { return _line.contains(name); }

    std::string String(std::string_view name) const {
        const Json& value = Required(name);
        if (!value.is_string()) {
            throw CommandError(fmt::format("argument \"{}\" must be a string", name));
        }
        return value.get<std::string>();
    }
    std::optional<std::string> OptionalString(std::string_view name) const {
        return Has(name) ? std::optional<std::string>(String(name)) : std::nullopt;
    }
    // The fallback stands in for a missing argument alone; one of the wrong type is refused, not
    // replaced.
    bool Bool(std::string_view name, bool fallback) const {
        if (!Has(name)) {
            return fallback;
        }
        const Json& value = _line.at(name);
        if (!value.is_boolean()) {
            throw CommandError(fmt::format("argument \"{}\" must be true or false", name));
        }
        return value.get<bool>();
    }
    // An empty result means that the script did not ask, which WaitFor has to tell apart from an
    // explicit false. The false passed on here is never used, since the argument is known to be
    // present.
    std::optional<bool> OptionalBool(std::string_view name) const {
        return Has(name) ? std::optional<bool>(Bool(name, false)) : std::nullopt;
    }
    double Number(std::string_view name, double min, double max) const {
        const Json& value = Required(name);
        // The type is tested first because get<double>() throws the library's own error on a
        // string or an array, which would reach the script as an internal error.
        if (!value.is_number() || !std::isfinite(value.get<double>())) {
            throw CommandError(fmt::format("argument \"{}\" must be a number", name));
        }
        double number = value.get<double>();
        // Both ends belong to the range, so a timeout of 0 is accepted where min is 0.
        if (number < min || number > max) {
            throw CommandError(
                fmt::format("argument \"{}\" must be from {} to {}", name, min, max));
        }
        return number;
    }
    std::int64_t Integer(std::string_view name, std::int64_t min, std::int64_t max) const {
        const Json& value = Required(name);
        // The library goes by how the number is written: 3 passes, while 3.0 is stored as floating
        // point and is refused.
        if (!value.is_number_integer()) {
            throw CommandError(fmt::format("argument \"{}\" must be a whole number", name));
        }
        // Unsigned values above the signed range compare as out of range.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(max)) {
            // The comparison above relies on max not being negative, as the cast would turn a
            // negative one into a huge bound. Without this branch 18446744073709551615 would be
            // read below as -1.
            throw CommandError(
                fmt::format("argument \"{}\" must be from {} to {}", name, min, max));
        }
        std::int64_t number = value.get<std::int64_t>();
        if (number < min || number > max) {
            throw CommandError(
                fmt::format("argument \"{}\" must be from {} to {}", name, min, max));
        }
        return number;
    }
    // An array of exactly `count` finite numbers.
    std::vector<float> Numbers(std::string_view name, std::size_t count) const {
        const Json& value = Required(name);
        // The first bad element clears `good` and ends the loop, so a normal return holds exactly
        // `count` values and callers may index them without a check. The limit of 1e9 also keeps
        // each value well inside the range of a float.
        bool good = value.is_array() && value.size() == count;
        std::vector<float> numbers;
        for (std::size_t i = 0; good && i < count; ++i) {
            good = value[i].is_number() && std::isfinite(value[i].get<double>()) &&
                   std::abs(value[i].get<double>()) < 1e9;
            if (good) {
                numbers.push_back(value[i].get<float>());
            }
        }
        if (!good) {
            throw CommandError(
                fmt::format("argument \"{}\" must be an array of {} numbers", name, count));
        }
        return numbers;
    }
    const Json& Required(std::string_view name) const {
        if (!Has(name)) {
            throw CommandError(fmt::format("missing argument \"{}\"", name));
        }
        return _line.at(name);
    }

private:
    const Json& _line;
};

Json ToJson(const engine::Vector2& v) {
    return Json::array({v.x, v.y});
}
Json ToJson(const engine::Vector3& v) {
    return Json::array({v.x, v.y, v.z});
}
Json ToJson(const engine::Vector4& v) {
    return Json::array({v.x, v.y, v.z, v.w});
}
// Written x, y, z, w, the order in which "rotation" and "attitude" are read, so an answer can be
// fed back as an argument. The quaternion's constructor takes w first, which is why the readers
// reorder.
Json ToJson(const engine::Quaternion& q) {
    return Json::array({q.x, q.y, q.z, q.w});
}

// What the object says on screen: its own label or field, else the first
// label below it that is shown (a button's caption).
std::optional<std::string> TextOf(const engine::SceneObject& object) {
    if (auto label = object.GetComponent<engine::Label>()) {
        return label->Text;
    }
    // Comes before the search below the object, so that a field answers with its own text and not
    // with that of a label among its children. An empty field therefore yields an empty string,
    // not nothing.
    if (auto input = object.GetComponent<engine::TextInput>()) {
        return input->Text();
    }
    if (auto label = object.GetComponentInChildren<engine::Label>()) {
        return label->Text;
    }
    return std::nullopt;
}

std::optional<engine::Vector4> ColorOf(const engine::SceneObject& object) {
    if (auto graphic = object.GetComponent<engine::UiGraphic>()) {
        return graphic->Color;
    }
    // Reached only without a UI graphic, whose colour wins when an object has both. A renderer
    // that has no material gives no colour at all, and Query then leaves the key out.
    if (auto renderer = object.GetComponent<engine::Renderer>()) {
        if (renderer->SharedMaterial()) {
            return renderer->SharedMaterial()->Color;
        }
    }
    return std::nullopt;
}

// What a renderer draws with: the material's colour and its texture's size
// (null without a texture).
Json MaterialOf(const engine::Renderer& renderer) {
    const std::shared_ptr<engine::Material>& material = renderer.SharedMaterial();
    if (!material) {
        return nullptr;
    }
    Json texture = nullptr;
    if (material->MainTexture) {
        texture = Json::array({material->MainTexture->Width, material->MainTexture->Height});
    }
    return {{"color", ToJson(material->Color)}, {"texture", std::move(texture)}};
}

// A TooLong line is still a line: it is counted and answered with an error. End means that not one
// byte was left, and its text is empty.
enum class LineRead { Line, TooLong, End };

// One line of at most MAX_LINE_BYTES, without its end; the rest of a longer
// line is read and dropped so that the next line starts where it should.
LineRead ReadLine(std::istream& in, std::string& line) {
    line.clear();
    // Works on the stream's buffer directly, so the stream's own state flags are neither consulted
    // nor set; the end shows only in the returned value.
    std::streambuf* buffer = in.rdbuf();
    if (buffer == nullptr) {
        return LineRead::End;
    }
    // Tells a last line without a newline from the true end: "abc" and then end of input gives the
    // line "abc", and the next call gives End. A lone newline gives an empty line.
    bool any = false;
    bool tooLong = false;
    for (;;) {
        int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            if (!any) {
                return LineRead::End;
            }
            break;
        }
        any = true;
        if (c == '\n') {
            break;
        }
        if (line.size() < MAX_LINE_BYTES) {
            line.push_back(static_cast<char>(c));
        } else {
            tooLong = true;
        }
    }
    // Accepts scripts with Windows line ends. Just one '\r' is dropped, and only at the end of the
    // line.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return tooLong ? LineRead::TooLong : LineRead::Line;
}

// How deeply arrays and objects nest, strings skipped; checked before
// parsing so that no line can make the parser or the value it builds recurse
// deeply.
int NestingDepth(std::string_view text) {
    // Counts the line's own object as a level: {"a":[1,2]} gives 2 and {"a":[{"b":1}]} gives 3.
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            // The flag covers exactly one character after a backslash. So \" does not close the
            // string, while in \\" the second backslash uses the flag up and the quote does close
            // it.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            // May fall below zero when closers come first. That does no harm to the check, because
            // the parser stops at the first unmatched closer and never reaches what opens after
            // it.
            --depth;
        }
    }
    return deepest;
}

bool IsBlank(std::string_view line) {
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// Carries out commands for one device. It keeps references to the device, the options and the
// device's ObjectDirectory, so all three must outlive it. RunScript calls Answer for each line,
// then Stamp on what it returns, and uses Step to let frames pass between lines.
class ScriptDriver {
public:
    ScriptDriver(engine::Device& device, const DriverOptions& options)
        : _device(device), _options(options), _objects(ObjectDirectory::Of(device)) {}

    bool IsQuitRequested() const { return _quit; }

    // The answer to one line; nothing for a blank line or a comment.
    std::optional<Json> Answer(std::string_view line, LineRead read, int lineNumber) {
        // Comes before the test for comments because `line` holds only the beginning of what was
        // read; an overlong comment is therefore answered with an error too.
        if (read == LineRead::TooLong) {
            return Failure(lineNumber, nullptr,
                           fmt::format("line longer than {} bytes", MAX_LINE_BYTES));
        }
        // IsBlank must come first: it is true for an empty line, on which front() may not be
        // called. The '#' counts only as the very first character; an indented one goes to the
        // parser and is refused as malformed.
        if (IsBlank(line) || line.front() == '#') {
            return std::nullopt;
        }
        if (NestingDepth(line) > MAX_JSON_DEPTH) {
            return Failure(
                lineNumber, nullptr,
                fmt::format("malformed JSON: nested deeper than {} levels", MAX_JSON_DEPTH));
        }
        Json parsed;
        try {
            parsed = Json::parse(line);
        } catch (const Json::parse_error& error) {
            std::string reason = error.what();
            // The library's own tag ("[json.exception.parse_error.101] ") says nothing to a user.
            if (std::size_t end = reason.find("] "); end != std::string::npos) {
                reason.erase(0, end + 2);
            }
            // A script line is one line of JSON: its column is all that counts.
            if (std::size_t at = reason.find("at line 1, column"); at != std::string::npos) {
                reason.erase(at + 3, 8);
            }
            return Failure(lineNumber, nullptr, "malformed JSON: " + reason);
        }
        if (!parsed.is_object()) {
            return Failure(lineNumber, nullptr, "a command must be a JSON object");
        }
        auto command = parsed.find("command");
        if (command == parsed.end() || !command->is_string()) {
            return Failure(lineNumber, nullptr,
                           "missing \"command\" (a string naming the command)");
        }
        std::string name = command->get<std::string>();
        // Starts as a success that the handler adds to. When the handler throws, this object is
        // dropped and Failure builds a new one, so keys written before the error never show up in
        // a failed answer.
        Json answer = {{"ok", true}, {"command", name}, {"line", lineNumber}};
        try {
            Run(name, Arguments(parsed), answer);
        } catch (const CommandError& error) {
            // Has to stand before the handler for std::exception, from which CommandError
            // descends; the other way round, each refusal would be reported as an internal error.
            return Failure(lineNumber, &name, error.what());
        } catch (const std::exception& error) {
            return Failure(lineNumber, &name, fmt::format("internal error: {}", error.what()));
        }
        return answer;
    }

private:
    // `command` is null as long as the line has not yielded a command name. Once it has, the name
    // goes into its own key and in front of the message, as in "click: missing argument "target"".
    static Json Failure(int lineNumber, const std::string* command, std::string_view why) {
        Json answer = {{"ok", false}, {"line", lineNumber}};
        if (command != nullptr) {
            answer["command"] = *command;
            answer["error"] = fmt::format("{}: {}", *command, why);
        } else {
            answer["error"] = std::string(why);
        }
        return answer;
    }

    void Run(const std::string& name, const Arguments& args, Json& answer) {
        using Handler = void (ScriptDriver::*)(const Arguments&, Json&);
        // The keys view string literals, which live as long as the program, so the static map may
        // hold them. A new command needs a row here and a handler of this signature. The map's
        // order also makes the list of known commands alphabetical.
        static const std::map<std::string_view, Handler> COMMANDS = {
            {"type", &ScriptDriver::Type},       {"click", &ScriptDriver::Click},
            {"key", &ScriptDriver::Key},         {"touch", &ScriptDriver::TouchAt},
            {"pointer", &ScriptDriver::Pointer}, {"gyro", &ScriptDriver::Gyro},
            {"wait", &ScriptDriver::Wait},       {"wait_for", &ScriptDriver::WaitFor},
            {"query", &ScriptDriver::Query},     {"list", &ScriptDriver::List},
            {"capture", &ScriptDriver::Capture}, {"screen", &ScriptDriver::ScreenInfo},
            {"quit", &ScriptDriver::Quit},       {"mic", &ScriptDriver::Mic},
            {"voice", &ScriptDriver::Voice},     {"image", &ScriptDriver::Image},
        };
        auto found = COMMANDS.find(name);
        if (found == COMMANDS.end()) {
            std::string known;
            for (const auto& [command, handler] : COMMANDS) {
                known += known.empty() ? "" : ", ";
                known += command;
            }
            throw CommandError(fmt::format("unknown command (known: {})", known));
        }
        (this->*found->second)(args, answer);
    }

    // --- addressing ------------------------------------------------------

    // The one object a "target" names: a path (or a name) or an id.
    NamedObject Resolve(const Arguments& args, std::string_view key = "target") {
        const Json& target = args.Required(key);
        if (target.is_number_integer()) {
            // Ids are counted from 1, so 0 and negative numbers are refused as out of range before
            // any lookup.
            std::int64_t id = args.Integer(key, 1, std::numeric_limits<std::int64_t>::max());
            engine::SceneObject* object = _objects.ById(id);
            // Both tests are needed: ById gives null for an id it cannot resolve, while an object
            // it does resolve may already be marked destroyed.
            if (object == nullptr || object->IsDestroyed()) {
                throw CommandError(fmt::format("no object with id {} (it may be gone)", id));
            }
            return {object, id, ObjectDirectory::PathOf(*object)};
        }
        if (!target.is_string()) {
            throw CommandError(fmt::format("argument \"{}\" must be a path or an id", key));
        }
        std::string path = target.get<std::string>();
        if (path.empty()) {
            throw CommandError(fmt::format("argument \"{}\" is empty", key));
        }
        // Match prefers full paths: its results are either all full matches or, when there are
        // none, all matches of the path's end. Two results here are thus equally good.
        std::vector<NamedObject> matches = _objects.Match(_device.GetWorld(), path);
        if (matches.empty()) {
            throw CommandError(fmt::format("object not found: {}", Quoted(path)));
        }
        // An ambiguous name is refused instead of settled by hierarchy order, so that a script
        // cannot act on the wrong object unnoticed. The ids in the message can be used as targets
        // in the next command.
        if (matches.size() > 1) {
            std::string listed;
            for (std::size_t i = 0; i < matches.size() && i < MAX_NAMED_IN_ERROR; ++i) {
                listed += fmt::format("{}{} (id {})", i == 0 ? "" : ", ", Quoted(matches[i].Path),
                                      matches[i].Id);
            }
            if (matches.size() > MAX_NAMED_IN_ERROR) {
                listed += fmt::format(" and {} more", matches.size() - MAX_NAMED_IN_ERROR);
            }
            throw CommandError(fmt::format("{} objects match {}: {}; name one by its path or id",
                                           matches.size(), Quoted(path), listed));
        }
        return matches.front();
    }

    // Uses just the copied id and path and never follows named.Object. Type and Click call this
    // after the press, when a callback may already have destroyed the object.
    static void Identify(const NamedObject& named, Json& answer) {
        answer["id"] = named.Id;
        answer["path"] = named.Path;
    }

    // Presses and releases the control at the centre of its element, as a
    // finger would: the press must reach it through everything drawn above.
    void PressControl(const NamedObject& named, engine::UiControl& control) {
        // The checks run from the object's own state to its surroundings, so the message names the
        // nearest cause: inactive, not interactable, no rectangle, or covered by something else.
        if (!named.Object->ActiveInHierarchy()) {
            throw CommandError(fmt::format("{} is not active", Quoted(named.Path)));
        }
        if (!control.IsInteractableInHierarchy()) {
            throw CommandError(fmt::format("{} is not interactable", Quoted(named.Path)));
        }
        auto element = named.Object->GetComponent<engine::RectElement>();
        if (!element) {
            throw CommandError(fmt::format("{} has no place on the screen", Quoted(named.Path)));
        }
        engine::Vector2 centre = element->WorldRect().Center();
        auto& ui = _device.Service<engine::UiEvents>();
        // Asks the UI which control a press at this point would reach and goes on only when it is
        // this one. Without the test, a button under a dialog would hand its click to the dialog
        // and the command would still report success.
        if (!ui.ControlAt(centre).Is(&control)) {
            std::vector<engine::Handle<engine::RectElement>> hits =
                engine::UiHitTest(_device, centre);
            std::string above =
                hits.empty()
                    ? "nothing takes the press there"
                    : Quoted(ObjectDirectory::PathOf(hits.front()->Object())) + " is on top";
            throw CommandError(fmt::format("{} cannot be reached at ({}, {}): {}",
                                           Quoted(named.Path), centre.x, centre.y, above));
        }
        // Both calls use the same pointer and the same point, with no frame stepped between them,
        // so press and release form one click.
        ui.PointerDown(DRIVER_POINTER, centre);
        ui.PointerUp(DRIVER_POINTER, centre);
    }

    // --- commands --------------------------------------------------------

    void Type(const Arguments& args, Json& answer) {
        args.AllowOnly({"target", "text", "clear", "submit"});
        NamedObject named = Resolve(args);
        std::string text = args.String("text");
        bool clear = args.Bool("clear", false);
        bool submit = args.Bool("submit", false);
        auto input = named.Object->GetComponent<engine::TextInput>();
        if (!input) {
            throw CommandError(fmt::format("{} is not a text field", Quoted(named.Path)));
        }
        auto& ui = _device.Service<engine::UiEvents>();
        // A field that already has the focus is not pressed again, so successive "type" commands
        // carry on in it even when something has come to cover it.
        if (!ui.FocusedInput().Is(input.Get())) {
            PressControl(named, *input);
        }
        // The handle is tested anew because the press may run callbacks that destroy the field.
        if (!input || !ui.FocusedInput().Is(input.Get())) {
            throw CommandError(fmt::format("{} did not take the focus", Quoted(named.Path)));
        }
        if (clear) {
            // The length is read once, before the first Backspace, and bounds the loop even if a
            // callback refills the field. The handle is tested at each turn for a field that goes
            // away meanwhile.
            for (std::size_t n = engine::Utf8Length(input->Text()); n > 0 && input; --n) {
                ui.Backspace();
            }
        }
        ui.TypeText(text);
        // Read before Submit, whose callbacks may empty or remove the field. The answer holds the
        // whole content and not just the argument: typing "n" into a field with "An" answers
        // "Ann".
        std::string typed = input ? input->Text() : std::string();
        if (submit) {
            ui.Submit();
        }
        Identify(named, answer);
        answer["text"] = typed;
    }

    void Click(const Arguments& args, Json& answer) {
        args.AllowOnly({"target"});
        NamedObject named = Resolve(args);
        auto control = named.Object->GetComponent<engine::UiControl>();
        if (!control) {
            throw CommandError(
                fmt::format("{} is not a button or other control", Quoted(named.Path)));
        }
        PressControl(named, *control);
        Identify(named, answer);
    }

    void Key(const Arguments& args, Json& answer) {
        args.AllowOnly({"key", "action"});
        std::string name = args.String("key");
        std::string action = args.OptionalString("action").value_or("tap");
        std::optional<engine::Key> key = engine::KeyFromName(name);
        if (!key || *key == engine::Key::None) {
            throw CommandError(fmt::format(
                "unknown key {} (keys are named A to Z, Alpha0 to Alpha9, Space, Return, Escape, "
                "Backspace, Tab, Delete, LeftShift, UpArrow, F1, Back and the like)",
                Quoted(name)));
        }
        // Checked before any key is fed, so a misspelt action leaves the input as it was.
        if (action != "tap" && action != "press" && action != "release") {
            throw CommandError("argument \"action\" must be \"tap\", \"press\" or \"release\"");
        }
        auto& input = _device.Service<engine::Input>();
        // A "tap" passes through this branch and the next, "press" through this one alone and
        // "release" through the next alone. A tap therefore presses and releases without a frame
        // in between.
        if (action != "release") {
            input.PressKey(*key);
            // The window's keyboard edits the focused field as well.
            auto& ui = _device.Service<engine::UiEvents>();
            // The editing belongs to the press, so "release" never submits or deletes, and a press
            // held over many frames edits once.
            if (*key == engine::Key::Return) {
                ui.Submit();
            } else if (*key == engine::Key::Backspace) {
                ui.Backspace();
            }
        }
        if (action != "press") {
            input.ReleaseKey(*key);
        }
        answer["key"] = name;
    }

    void TouchAt(const Arguments& args, Json& answer) {
        args.AllowOnly({"x", "y", "finger", "phase"});
        engine::Vector2 point(static_cast<float>(args.Number("x", -1e6, 1e6)),
                              static_cast<float>(args.Number("y", -1e6, 1e6)));
        int finger =
            args.Has("finger") ? static_cast<int>(args.Integer("finger", 0, MAX_FINGER)) : 0;
        std::string phase = args.OptionalString("phase").value_or("tap");
        auto& input = _device.Service<engine::Input>();
        // Made first, so that its frame step takes the touches this feeds.
        _device.Service<engine::UiEvents>();
        if (phase == "tap") {
            // Begin and end are both fed before another frame runs. To hold a finger down over
            // frames, a script sends "begin", waits, and then sends "end".
            input.BeginTouch(finger, point);
            input.EndTouch(finger);
        } else if (phase == "begin") {
            input.BeginTouch(finger, point);
        } else if (phase == "move") {
            input.MoveTouch(finger, point);
        } else if (phase == "end") {
            // EndTouch takes no position, so the finger is first moved to the given point and
            // lifts there, not where it was last seen.
            input.MoveTouch(finger, point);
            input.EndTouch(finger);
        } else if (phase == "cancel") {
            // The point plays no part in a cancel, although x and y are still required and are
            // echoed in the answer.
            input.CancelTouch(finger);
        } else {
            throw CommandError(
                "argument \"phase\" must be \"tap\", \"begin\", \"move\", \"end\" or \"cancel\"");
        }
        answer["point"] = ToJson(point);
    }

    void Pointer(const Arguments& args, Json& answer) {
        args.AllowOnly({"x", "y", "action"});
        engine::Vector2 point(static_cast<float>(args.Number("x", -1e6, 1e6)),
                              static_cast<float>(args.Number("y", -1e6, 1e6)));
        std::string action = args.OptionalString("action").value_or("click");
        // Tested before the pointer moves, so a refused command changes nothing.
        if (action != "click" && action != "move" && action != "down" && action != "up") {
            throw CommandError(
                "argument \"action\" must be \"click\", \"move\", \"down\" or \"up\"");
        }
        auto& input = _device.Service<engine::Input>();
        _device.Service<engine::UiEvents>();
        // The move has to come first, because PressPointer and ReleasePointer take no position and
        // act where the pointer is.
        input.MovePointer(point);
        if (action == "click" || action == "down") {
            input.PressPointer();
        }
        if (action == "click" || action == "up") {
            input.ReleasePointer();
        }
        answer["point"] = ToJson(point);
    }

    // Places, moves, holds at a state or removes one printed image of the
    // simulated surroundings, by its reference image's name.
    void Image(const Arguments& args, Json& answer) {
        args.AllowOnly({"action", "name", "position", "rotation", "euler", "state", "after"});
        const std::string action = args.String("action");
        const std::string name = args.String("name");
        auto& images = _device.Service<xr::ArImageTracking>();
        // Reads the pose for "place" and "move" alike. The position is required; with neither
        // "rotation" nor "euler" the identity is used, so a "move" that means to keep an image
        // turned has to give the rotation again.
        auto pose = [&](engine::Vector3& position, engine::Quaternion& rotation) {
            std::vector<float> p = args.Numbers("position", 3);
            position = engine::Vector3(p[0], p[1], p[2]);
            if (args.Has("rotation") && args.Has("euler")) {
                throw CommandError(
                    "give \"rotation\" ([x, y, z, w]) or \"euler\" ([x, y, z] degrees), not both");
            }
            rotation = engine::math::Identity();
            if (args.Has("rotation")) {
                std::vector<float> q = args.Numbers("rotation", 4);
                // Scripts write x, y, z, w but the constructor wants w first: [0, 0, 0, 1] becomes
                // (1, 0, 0, 0), the identity.
                rotation = engine::Quaternion(q[3], q[0], q[1], q[2]);
            } else if (args.Has("euler")) {
                std::vector<float> e = args.Numbers("euler", 3);
                rotation = engine::math::Euler(e[0], e[1], e[2]);
            }
        };
        engine::Status done = engine::Status::Ok();
        if (action == "place") {
            xr::ArPlacedImage image;
            image.ReferenceName = name;
            pose(image.Position, image.Rotation);
            image.FirstSeenAfterSeconds = args.Has("after") ? args.Number("after", 0.0, 1e6) : 0.0;
            done = images.PlaceImage(std::move(image));
        } else if (action == "move") {
            engine::Vector3 position;
            engine::Quaternion rotation;
            pose(position, rotation);
            done = images.MoveImage(name, position, rotation);
        } else if (action == "state") {
            const std::string state = args.String("state");
            std::optional<xr::ArTrackingState> forced = xr::ArTrackingStateFromName(state);
            // An empty result has two sources: a name that is no state, and "auto", which is
            // passed on as empty to mean that no state is forced. Only the first is an error.
            if (!forced && state != "auto") {
                throw CommandError(
                    "argument \"state\" must be \"none\", \"limited\", \"tracking\" or \"auto\"");
            }
            done = images.ForceImageState(name, forced);
        } else if (action == "remove") {
            done = images.RemoveImage(name);
        } else {
            throw CommandError(
                "argument \"action\" must be \"place\", \"move\", \"state\" or \"remove\"");
        }
        // Each action leaves its outcome in `done`, so a refusal by the tracking service,
        // whichever action caused it, becomes a failed command here.
        if (!done) {
            throw CommandError(done.ErrorMessage());
        }
        answer["name"] = name;
        // Stays null unless the service already lists the image. No frame is stepped in this
        // command, so the answer shows tracking as it stands now; a script that wants the effect
        // of its change waits and asks later.
        answer["tracked"] = nullptr;
        for (const xr::ArTrackedImage& image : images.TrackedImages()) {
            if (image.ReferenceName == name) {
                answer["tracked"] = {{"state", xr::ArTrackingStateName(image.State)},
                                     {"position", ToJson(image.Position)},
                                     {"rotation", ToJson(image.Rotation)}};
            }
        }
    }

    void Gyro(const Arguments& args, Json& answer) {
        args.AllowOnly({"attitude", "euler"});
        // Equal answers mean both or neither, and both cases are refused.
        if (args.Has("attitude") == args.Has("euler")) {
            throw CommandError(
                "give either \"attitude\" ([x, y, z, w]) or \"euler\" ([x, y, z] degrees)");
        }
        engine::Quaternion attitude(1.0f, 0.0f, 0.0f, 0.0f);
        if (args.Has("attitude")) {
            std::vector<float> q = args.Numbers("attitude", 4);
            attitude = engine::Quaternion(q[3], q[0], q[1], q[2]);
            float length = glm::length(attitude);
            // Written as a negated comparison so that a NaN length is refused as well. Any other
            // length is accepted and scaled to one: [0, 0, 0, 2] becomes [0, 0, 0, 1]. The answer
            // shows the scaled value.
            if (!(length > 1e-6f)) {
                throw CommandError("argument \"attitude\" must not be all zeros");
            }
            attitude = attitude / length;
        } else {
            std::vector<float> e = args.Numbers("euler", 3);
            attitude = engine::math::Euler(e[0], e[1], e[2]);
        }
        auto& input = _device.Service<engine::Input>();
        input.SetGyroAvailable(true);
        input.SetGyroAttitude(attitude);
        answer["attitude"] = ToJson(attitude);
    }

public:
    void Step() {
        // A supplied StepFrame replaces the device's step and the pacing below, so in real time it
        // has to take care of its own waiting.
        if (_options.StepFrame) {
            _options.StepFrame();
            return;
        }
        _device.StepFrame(FRAME_SECONDS);
        if (_options.Realtime) {
            // Sleeps a full frame on top of the time the step took, so the device runs at 60
            // frames a second at most.
            std::this_thread::sleep_for(std::chrono::duration<double>(FRAME_SECONDS));
        }
    }

    // The device's clock, on every answer: when in the device's life it was
    // given.
    void Stamp(Json& answer) const {
        const engine::Clock& clock = _device.GetClock();
        answer["clock"] = {{"seconds", clock.UnscaledTime()}, {"frame", clock.FrameCount()}};
    }

private:
    // Steps frames until `done` holds or `seconds` of the device's time have
    // passed; says whether it holds. The wall clock only guards against a
    // device whose clock does not move at all: on a loaded machine frames
    // take longer than the time they step, so the guard waits for no
    // progress rather than for the device to keep up with real time.
    bool StepUntil(const std::function<bool()>& done, double seconds, int& frames) {
        constexpr std::chrono::seconds STALLED_AFTER{5};
        const engine::Clock& clock = _device.GetClock();
        const double start = clock.UnscaledTime();
        double lastSeen = start;
        auto guard = std::chrono::steady_clock::now() + STALLED_AFTER;
        frames = 0;
        // The condition is tested before the time limit. A timeout of 0 therefore still gets one
        // look without stepping a frame, and a condition met by the very last frame counts as met.
        while (!done()) {
            const double now = clock.UnscaledTime();
            // The tolerance absorbs rounding in the summed frame times: three steps of 1/60 s may
            // add up to a hair under 0.05, and without it a wait of 0.05 s could then take a
            // fourth frame.
            if (now - start >= seconds - 1e-9) {
                return false;
            }
            // Any progress, however small, renews the guard, so only a clock that stands still for
            // the whole span ends the command. Without the guard such a device would keep this
            // loop running forever.
            if (now > lastSeen) {
                lastSeen = now;
                guard = std::chrono::steady_clock::now() + STALLED_AFTER;
            } else if (std::chrono::steady_clock::now() > guard) {
                throw CommandError("the device's clock does not advance");
            }
            Step();
            ++frames;
        }
        return true;
    }

    void Wait(const Arguments& args, Json& answer) {
        args.AllowOnly({"seconds", "frames"});
        // True for both and for neither, so exactly one of the two is required.
        if (args.Has("seconds") == args.Has("frames")) {
            throw CommandError("give either \"seconds\" or \"frames\"");
        }
        const double start = _device.GetClock().UnscaledTime();
        int frames = 0;
        // A wait by frames steps exactly that many and does not look at the clock, so it also
        // works where the device's time stands still.
        if (args.Has("frames")) {
            frames = static_cast<int>(args.Integer("frames", 0, MAX_WAIT_FRAMES));
            for (int i = 0; i < frames; ++i) {
                Step();
            }
        } else {
            // The condition never holds, so StepUntil runs until the time is up and its result
            // carries no news. Whole frames are stepped: 0.02 s takes two, as one covers only
            // about 0.0167.
            StepUntil([] { return false; }, args.Number("seconds", 0.0, MAX_WAIT_SECONDS), frames);
        }
        answer["frames"] = frames;
        // The time that really passed, which can exceed the request by part of a frame: about
        // 0.033 for the 0.02 above.
        answer["seconds"] = _device.GetClock().UnscaledTime() - start;
    }

    void WaitFor(const Arguments& args, Json& answer) {
        args.AllowOnly({"target", "text", "active", "interactable", "count", "timeout"});
        // Only a path or a name will do here, not an id: the object may not exist yet, and the
        // path is matched afresh at each frame.
        std::string path = args.String("target");
        if (path.empty()) {
            throw CommandError("argument \"target\" is empty");
        }
        std::optional<std::string> text = args.OptionalString("text");
        std::optional<bool> active = args.OptionalBool("active");
        std::optional<bool> interactable = args.OptionalBool("interactable");
        std::optional<std::int64_t> count;
        if (args.Has("count")) {
            // A count of 0 is meaningful: it waits until nothing fits any more, such as a dialog
            // that has to go away.
            count = args.Integer("count", 0, static_cast<std::int64_t>(MAX_LISTED_OBJECTS));
        }
        double timeout = args.Has("timeout") ? args.Number("timeout", 0.0, MAX_WAIT_SECONDS)
                                             : DEFAULT_WAIT_FOR_SECONDS;

        std::vector<NamedObject> found;
        // Conditions that were not given are passed over; those that were must all hold for the
        // same object.
        auto fits = [&](const engine::SceneObject& object) {
            if (active && object.ActiveInHierarchy() != *active) {
                return false;
            }
            // An object that shows no text compares unequal to any string, the empty one included.
            if (text && TextOf(object) != *text) {
                return false;
            }
            if (interactable) {
                auto control = object.GetComponent<engine::UiControl>();
                // An object without a control fits neither true nor false, so asking for
                // "interactable": false does not pick up plain labels or groups.
                if (!control || control->IsInteractableInHierarchy() != *interactable) {
                    return false;
                }
            }
            return true;
        };
        auto holds = [&] {
            // Starts afresh at each check, so `found` describes the last one alone. Both the
            // answer and the timeout message below rely on that.
            found.clear();
            for (NamedObject& named : _objects.Match(_device.GetWorld(), path)) {
                if (fits(*named.Object)) {
                    found.push_back(std::move(named));
                }
            }
            // With a count the number must be met exactly, and more is as wrong as fewer. Several
            // matches are welcome here, unlike in Resolve, where a second one is an error.
            return count ? static_cast<std::int64_t>(found.size()) == *count : !found.empty();
        };
        int frames = 0;
        if (!StepUntil(holds, timeout, frames)) {
            std::string wanted = count ? fmt::format("{} objects", *count) : "an object";
            wanted += fmt::format(" matching {}", Quoted(path));
            if (active) {
                wanted += *active ? ", active" : ", inactive";
            }
            if (interactable) {
                wanted += *interactable ? ", interactable" : ", not interactable";
            }
            if (text) {
                wanted += fmt::format(", with the text {}", Quoted(*text));
            }
            std::string seen = fmt::format("{} fitted", found.size());
            // Matched again without the conditions, because `found` keeps only what fitted. A
            // single candidate is described by its present state; otherwise the message sets the
            // two numbers side by side, such as "0 fitted of 3 with that path".
            std::vector<NamedObject> matches = _objects.Match(_device.GetWorld(), path);
            if (matches.size() == 1) {
                std::optional<std::string> shown = TextOf(*matches.front().Object);
                seen +=
                    fmt::format("; it is {}{}",
                                matches.front().Object->ActiveInHierarchy() ? "active" : "inactive",
                                shown ? ", with the text " + Quoted(*shown) : "");
            } else {
                seen += fmt::format(" of {} with that path", matches.size());
            }
            throw CommandError(
                fmt::format("timed out after {} s waiting for {} ({})", timeout, wanted, seen));
        }
        Json objects = Json::array();
        for (const NamedObject& named : found) {
            objects.push_back({{"id", named.Id}, {"path", named.Path}});
        }
        answer["objects"] = std::move(objects);
        answer["frames"] = frames;
    }

    // Gathers the labels of the object and below it, inactive ones included, and stops at the
    // limit. "active" says for each whether it counts as shown, so that a script can tell a hidden
    // caption from a visible one.
    Json Labels(const NamedObject& named) {
        Json labels = Json::array();
        for (auto& label :
             named.Object->GetComponentsInChildren<engine::Label>(engine::Inactive::Include)) {
            if (labels.size() >= MAX_LABELS_PER_OBJECT) {
                break;
            }
            labels.push_back({{"path", ObjectDirectory::PathOf(label->Object())},
                              {"text", label->Text},
                              {"active", label->IsActiveAndEnabled()}});
        }
        return labels;
    }

    // Where the main camera shows a world point, in screen pixels with the
    // origin at the lower left (as `touch` takes them); null behind the camera.
    Json ScreenPointOf(const engine::Vector3& world) {
        engine::Handle<engine::Camera> camera = engine::Camera::Main(_device);
        if (!camera) {
            return nullptr;
        }
        const engine::Vector3 screen = camera->WorldToScreenPoint(world);
        // The depth must be above zero, since a point behind the camera would still project to x
        // and y values that mean nothing. The negated form turns a NaN depth into null as well.
        if (!(screen.z > 0.0f)) {
            return nullptr;
        }
        return Json::array({screen.x, screen.y});
    }

    void Query(const Arguments& args, Json& answer) {
        args.AllowOnly({"target"});
        NamedObject named = Resolve(args);
        engine::SceneObject& object = *named.Object;
        Identify(named, answer);
        answer["name"] = object.Name();
        answer["active"] = object.ActiveInHierarchy();
        answer["active_self"] = object.ActiveSelf();
        answer["tag"] = object.Tag();
        answer["layer"] = object.Layer();
        // Parts the object does not have are left out of the answer instead of being given as
        // null, here and in the blocks below, so a script can test for the key itself.
        if (std::optional<std::string> text = TextOf(object)) {
            answer["text"] = *text;
        }
        if (std::optional<engine::Vector4> color = ColorOf(object)) {
            answer["color"] = ToJson(*color);
        }
        if (auto control = object.GetComponent<engine::UiControl>()) {
            answer["interactable"] = control->IsInteractableInHierarchy();
        }
        // An object with a rectangle reports it as x, y, width and height; any other is projected
        // through the main camera. The answer thus holds one of the two keys, and "screen_point"
        // may be null.
        if (auto element = object.GetComponent<engine::RectElement>()) {
            engine::ScreenRect rect = element->WorldRect();
            answer["screen_rect"] = Json::array({rect.Min.x, rect.Min.y, rect.Size.x, rect.Size.y});
        } else {
            answer["screen_point"] = ScreenPointOf(object.Position());
        }
        answer["position"] = ToJson(object.Position());
        answer["rotation"] = ToJson(object.Rotation());
        answer["euler"] = ToJson(object.EulerAngles());
        answer["scale"] = ToJson(object.LossyScale());
        if (auto renderer = object.GetComponent<engine::Renderer>()) {
            answer["renderer"] = {{"on", renderer->IsVisible()},
                                  {"enabled", renderer->IsEnabled()},
                                  {"material", MaterialOf(*renderer)}};
        }
        if (auto line = object.GetComponent<engine::LineRenderer>()) {
            // A line without points gives null for both ends, since GetPosition(0) would have
            // nothing to return; with one point, first and last are the same.
            const int count = line->PositionCount();
            answer["line_renderer"] = {
                {"points", count},
                {"first", count > 0 ? ToJson(line->GetPosition(0)) : Json(nullptr)},
                {"last", count > 0 ? ToJson(line->GetPosition(count - 1)) : Json(nullptr)},
                {"start_color", ToJson(line->StartColor)},
                {"end_color", ToJson(line->EndColor)},
                {"start_width", line->StartWidth},
                {"end_width", line->EndWidth},
                {"sorting_order", line->SortingOrder}};
        }
        if (auto image = object.GetComponent<engine::ImageElement>(); image && image->Picture) {
            answer["picture"] = Json::array({image->Picture->Width, image->Picture->Height});
        }
        // Everything the object and its descendants draw, hidden parts included.
        int renderersOn = 0;
        auto renderers =
            object.GetComponentsInChildren<engine::Renderer>(engine::Inactive::Include);
        for (const auto& renderer : renderers) {
            renderersOn += renderer->IsVisible() ? 1 : 0;
        }
        answer["renderers"] = {{"count", renderers.size()}, {"on", renderersOn}};
        if (auto morph = object.GetComponent<engine::MorphWeights>()) {
            Json weights = Json::array();
            for (int shape = 0; shape < morph->ShapeCount(); ++shape) {
                weights.push_back(morph->Weight(shape));
            }
            answer["morph_weights"] = std::move(weights);
        }
        if (auto view = object.GetComponent<voice::VoiceView>()) {
            answer["voice"] = {{"peer", view->Peer()},
                               {"recorder_in_use", view->IsRecorderInUse()},
                               {"recording", view->IsRecording()},
                               {"speaking", view->IsSpeaking()}};
        }
        // The combined effect on this object, not the settings of a group component on it, so it
        // can explain why a control that looks enabled takes no press.
        const engine::GroupEffect group = engine::EffectiveGroup(object);
        answer["group"] = {{"opacity", group.Opacity},
                           {"interactable", group.Interactable},
                           {"blocks_input", group.BlocksInput}};
        answer["labels"] = Labels(named);
        // Who holds a networked object: its owner's peer number (0 for a scene
        // object nobody took over) and the peer that controls it now.
        if (auto networked = object.GetComponent<net::NetworkedObject>()) {
            answer["owner"] = networked->Owner();
            answer["controller"] = networked->Controller();
        }
        Json children = Json::array();
        // The limit counts reported children, not visited ones, so empty or destroyed slots do not
        // use it up.
        for (std::size_t i = 0; i < object.ChildCount() && children.size() < MAX_LISTED_OBJECTS;
             ++i) {
            engine::SceneObject* child = object.Child(i);
            if (child != nullptr && !child->IsDestroyed()) {
                // IdOf hands out an id on the spot, so the script can use each child as a target
                // in its next command without listing it first.
                children.push_back({{"id", _objects.IdOf(*child)},
                                    {"name", child->Name()},
                                    {"active", child->ActiveInHierarchy()}});
            }
        }
        answer["children"] = std::move(children);
    }

    void List(const Arguments& args, Json& answer) {
        args.AllowOnly({"under", "name", "depth", "labels"});
        // A null root makes All start from every root of the world. When "under" is given, that
        // object itself heads the list at depth 0.
        engine::SceneObject* root = args.Has("under") ? Resolve(args, "under").Object : nullptr;
        std::optional<std::string> name = args.OptionalString("name");
        int depth =
            args.Has("depth") ? static_cast<int>(args.Integer("depth", 0, 1 << 20)) : 1 << 20;
        bool labels = args.Bool("labels", false);
        Json objects = Json::array();
        bool truncated = false;
        for (const NamedObject& named : _objects.All(_device.GetWorld(), root, depth)) {
            // Filters the reported objects, not the walk: children of an object whose name does
            // not fit are still looked at. A '*' at the end works as it does in a target.
            if (name && !ObjectDirectory::PathIs(named.Object->Name(), *name)) {
                continue;
            }
            // Tested after the name filter, so "truncated" becomes true only when one more fitting
            // object exists. A list that is exactly full and complete still says false.
            if (objects.size() >= MAX_LISTED_OBJECTS) {
                truncated = true;
                break;
            }
            Json entry = {{"id", named.Id},
                          {"path", named.Path},
                          {"active", named.Object->ActiveInHierarchy()}};
            if (std::optional<std::string> text = TextOf(*named.Object)) {
                entry["text"] = *text;
            }
            if (labels) {
                entry["labels"] = Labels(named);
            }
            objects.push_back(std::move(entry));
        }
        // The scene's index goes with the list so that a script can tell which scene the paths
        // belong to after a change of scene.
        answer["scene"] = _device.Scenes().ActiveSceneIndex();
        answer["objects"] = std::move(objects);
        answer["truncated"] = truncated;
    }

    // A plain grab of the window as it was last drawn, interface included.
    void Capture(const Arguments& args, Json& answer) {
        args.AllowOnly({"file"});
        std::string file = args.String("file");
        if (file.empty()) {
            throw CommandError("argument \"file\" is empty");
        }
        auto& capture = _device.Service<engine::ScreenCapture>();
        // Asked first so that a headless device gives a plain reason instead of a failed read.
        if (!capture.HasPixelProvider()) {
            throw CommandError(
                "no renderer: this device draws nothing, so there is no window to capture");
        }
        engine::Result<engine::Image> image = capture.Capture();
        if (!image) {
            throw CommandError(
                fmt::format("the screen could not be read: {}", image.ErrorMessage()));
        }
        engine::Result<std::vector<std::uint8_t>> png = engine::EncodePng(image.Value());
        if (!png) {
            throw CommandError(
                fmt::format("the picture could not be encoded: {}", png.ErrorMessage()));
        }
        // The file is written last, once the picture has been read and encoded, so a failure in
        // either step leaves an existing file of that name alone.
        if (engine::Status written = engine::WriteFileAtomic(file, png.Value()); !written) {
            throw CommandError(written.ErrorMessage());
        }
        answer["file"] = file;
        answer["width"] = image->Width;
        answer["height"] = image->Height;
    }

    // Reports the screen; with a width and a height it first takes that size,
    // as a window resized by its user does (the interface lays out anew).
    void ScreenInfo(const Arguments& args, Json& answer) {
        args.AllowOnly({"width", "height"});
        engine::Screen& screen = _device.Service<engine::Screen>();
        // Either argument alone is enough to enter, and the one that is absent is then reported as
        // missing. Both are read before SetSize runs, so the size never changes by halves.
        if (args.Has("width") || args.Has("height")) {
            screen.SetSize(static_cast<int>(args.Integer("width", 1, MAX_SCREEN_SIDE)),
                           static_cast<int>(args.Integer("height", 1, MAX_SCREEN_SIDE)));
        }
        // Read back from the screen after any change, so the scale in the answer belongs to the
        // size in the answer.
        answer["width"] = screen.Width();
        answer["height"] = screen.Height();
        answer["ui_scale"] = screen.UiScale();
    }

    // The microphone's source and the primary recorder's transmit switch.
    void Mic(const Arguments& args, Json& answer) {
        args.AllowOnly({"source", "transmit"});
        voice::VoiceService& service = _device.Service<voice::VoiceService>();
        if (std::optional<std::string> source = args.OptionalString("source")) {
            // Parsing the text and building the microphone are separate steps, each with its own
            // error. The current microphone is replaced only when both succeed.
            auto spec = voice::ParseMicSpec(*source);
            if (!spec) {
                throw CommandError(spec.ErrorMessage());
            }
            if (spec->Source == voice::MicSpec::Kind::Default) {
                throw CommandError(
                    "the default microphone is the windowed client's; give tone:HZ, "
                    "file:PATH or none");
            }
            auto microphone = voice::MakeSyntheticMicrophone(spec.Value());
            if (!microphone) {
                throw CommandError(microphone.ErrorMessage());
            }
            service.SetMicrophone(std::move(microphone).Value());
        }
        if (args.Has("transmit")) {
            // The switch sits on the connection's primary recorder, so there must be a connection
            // as well as a recorder on it; a missing one of either kind ends in the same message.
            const voice::VoiceConnection* connection = service.ConnectionFor();
            engine::Handle<voice::Recorder> recorder = connection != nullptr
                                                           ? connection->PrimaryRecorder()
                                                           : engine::Handle<voice::Recorder>();
            if (!recorder) {
                throw CommandError("no primary recorder: the local player is not in a room");
            }
            recorder->TransmitEnabled = args.Bool("transmit", false);
        }
        // Reports what is in force after the changes, so a "mic" command without arguments serves
        // as a plain query.
        answer["source"] =
            service.GetMicrophone() != nullptr ? service.GetMicrophone()->Name() : "none";
        answer["transmitting"] = service.IsTransmitting();
    }

    // The voice service's state and counters.
    void Voice(const Arguments& args, Json& answer) {
        args.AllowOnly({});
        voice::VoiceService& service = _device.Service<voice::VoiceService>();
        const voice::VoiceConnection* connection = service.ConnectionFor();
        // Indexed by the number of the connection's state, so these names must stay in the order
        // of that enum, and a state added there needs a name here. Without a connection the answer
        // is "none" too.
        static constexpr const char* STATES[] = {"none", "connecting", "joined", "disconnected"};
        answer["state"] =
            connection != nullptr ? STATES[static_cast<int>(connection->State())] : "none";
        answer["transmitting"] = service.IsTransmitting();
        answer["streams"] = service.StreamCount();
        const voice::VoiceCounters& counts = service.Counters();
        answer["counters"] = {
            {"sent", counts.FramesSent},           {"received", counts.FramesReceived},
            {"concealed", counts.FramesConcealed}, {"late", counts.FramesLate},
            {"dropped", counts.FramesDropped},     {"without_player", counts.FramesWithoutPlayer}};
    }

    void Quit(const Arguments& args, Json&) {
        args.AllowOnly({});
        // Only sets a flag. RunScript looks at it after writing the answer, so "quit" is itself
        // answered and the lines behind it are not run.
        _quit = true;
    }

    engine::Device& _device;
    const DriverOptions& _options;
    ObjectDirectory& _objects;
    bool _quit = false;
};

}  // namespace

namespace {

// Reads the script's lines on a thread of its own, one line per request, so
// that the device can step frames while the next line is awaited. It reads
// only when asked, so it is idle (and joins at once) whenever the script
// stops between lines.
class LineReader {
public:
    // The reader keeps the stream by reference, so the stream must outlive this object. While the
    // thread lives, nothing else may read from it.
    explicit LineReader(std::istream& in) : _thread([this, &in] { Run(in); }) {}
    ~LineReader() {
        {
            // The flag is set under the lock so that the change cannot fall between the thread's
            // test of its condition and its going to sleep, in which case the wake-up would be
            // lost and join would wait forever.
            std::lock_guard lock(_mutex);
            _stopping = true;
        }
        _changed.notify_all();
        _thread.join();
    }

    // Each request brings one line, to be fetched with Take before the next request. There is room
    // for a single line, and a second one would overwrite it.
    void Request() {
        {
            std::lock_guard lock(_mutex);
            _requested = true;
        }
        _changed.notify_all();
    }
    // The requested line once it has been read; nothing while it has not.
    std::optional<LineRead> Take(std::string& line) {
        // Does not wait for a line. The lock is held only briefly by either side, so the caller
        // can poll between frames; a line that was taken is not given out twice.
        std::lock_guard lock(_mutex);
        if (!_ready) {
            return std::nullopt;
        }
        _ready = false;
        line.swap(_line);
        return _read;
    }

private:
    void Run(std::istream& in) {
        for (;;) {
            std::unique_lock lock(_mutex);
            _changed.wait(lock, [this] { return _requested || _stopping; });
            // Tested before the request is served, so a reader that is being shut down does not
            // start on another line that might never come.
            if (_stopping) {
                return;
            }
            _requested = false;
            // Reading may block for as long as the script is silent. With the lock held all that
            // time, Take would block too and the device's frames would stand still.
            lock.unlock();
            std::string line;
            LineRead read = ReadLine(in, line);
            lock.lock();
            _line.swap(line);
            _read = read;
            _ready = true;
            // Nothing can follow the end, so the thread finishes after handing it over. A later
            // Request would go unanswered, which is why RunScript's loop stops at End.
            if (read == LineRead::End) {
                return;
            }
        }
    }

    std::mutex _mutex;
    std::condition_variable _changed;
    bool _requested = false;
    bool _stopping = false;
    bool _ready = false;
    std::string _line;
    LineRead _read = LineRead::End;
    // Declared last because members are initialised in order of declaration: the thread starts at
    // once and uses the mutex, the condition and the flags, which must exist by then.
    std::thread _thread;
};

}  // namespace

// Runs the script to its end or to "quit" and returns 0 when each answer was a success, otherwise
// 1. A failed command does not stop the script. The streams and the options are used by reference
// throughout the call.
int RunScript(engine::Device& device, std::istream& in, std::ostream& out,
              const DriverOptions& options) {
    ScriptDriver driver(device, options);
    // Stays empty outside real time, where no frame needs to pass while a line is awaited and
    // ReadLine may simply block.
    std::optional<LineReader> reader;
    if (options.Realtime) {
        reader.emplace(in);
    }
    // The next line: at once, or, in real time, after the frames that pass
    // until it arrives.
    auto next = [&](std::string& line) {
        if (!reader) {
            return ReadLine(in, line);
        }
        // One request is enough for the whole wait; the loop then alternates between looking for
        // the line and stepping a frame. A line that is already there is taken without a step.
        reader->Request();
        for (;;) {
            if (std::optional<LineRead> read = reader->Take(line)) {
                return *read;
            }
            driver.Step();
        }
    };
    bool allSucceeded = true;
    std::string line;
    int lineNumber = 0;
    for (LineRead read = next(line); read != LineRead::End; read = next(line)) {
        // Blank lines and comments are counted although they get no answer, so "line" matches the
        // line numbers an editor shows.
        ++lineNumber;
        std::optional<Json> answer = driver.Answer(line, read, lineNumber);
        if (!answer) {
            continue;
        }
        // Stamped after the command has run, so for a wait the clock shows its end. Failed answers
        // are stamped as well.
        driver.Stamp(*answer);
        allSucceeded = allSucceeded && answer->value("ok", false);
        // Names and texts come from the scene and may hold any bytes.
        out << answer->dump(-1, ' ', false, Json::error_handler_t::replace) << '\n' << std::flush;
        if (driver.IsQuitRequested()) {
            break;
        }
    }
    return allSucceeded ? 0 : 1;
}

}  // namespace vellumbra::tools
