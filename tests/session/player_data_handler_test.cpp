/*
 * Drives the lobby's entry form through its fields and button on devices that share an in-process
 * network, then checks how a saved profile picture is loaded on a single device. Form tests make
 * an edit, step time forward and read the label, the instruction line and the button. A check
 * shows its result 1.5 seconds after the last edit, so most tests step 1.6 seconds before they
 * read. The form's results meet in shared per-device state: the settings, the PlayerData record
 * and the log. Picture tests must write their file before the lobby scene loads, because they
 * expect the outcome right after the load.
 */
#include "session/player_data_handler.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "session/lobby_test_scene.hpp"
#include "session/networking_manager.hpp"
#include "session/player_data.hpp"
#include "support/room_devices.hpp"
#include "support/test_device.hpp"
#include "ui/waiting_text.hpp"

namespace vellumbra {
namespace {

using testing::EntryForm;
using testing::InLobby;
using ::testing::IsEmpty;
using testing::RoomDevices;
using ::testing::StartsWith;

// Serves both as the base text for WaitingText and as the prefix that tells whether a check is
// still running.
constexpr const char* CHECKING = "Checking Room Availability";

net::RoomClient& Client(engine::Device& device) {
    return RoomDevices::Service(device).Client();
}

// Compares whole lines, so a longer line that merely contains the text is not counted.
std::size_t CountLinesEqualTo(const engine::LogCapture& log, const std::string& line) {
    std::vector<std::string> texts = log.Texts();
    return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), line));
}

// Device A shows the entry form; B and C make the rooms it looks for: "Lab"
// listed and full with B alone, "Hidden" unlisted.
class EntryFormTest : public ::testing::Test {
protected:
    // Declared first: the device references point into it, and the log capture, declared last, is
    // destroyed before the devices.
    RoomDevices net;
    engine::Device& a = net.Add("A");
    engine::Device& b = net.Add("B");
    engine::Device& c = net.Add("C");
    std::unique_ptr<engine::LogCapture> log;

    void SetUp() override {
        testing::RegisterLobbyScenes(a);
        a.Scenes().Load(0);
        ASSERT_TRUE(RoomDevices::Service(b).Connect());
        ASSERT_TRUE(RoomDevices::Service(c).Connect());
        // Only B and C are told to connect; A does so through its own lobby scene. Rooms are
        // created after all three are ready.
        ASSERT_TRUE(net.RunUntil([&] {
            return InLobby(a) && Client(b).State() == net::ClientState::Connected &&
                   Client(c).State() == net::ClientState::Connected;
        }));
        net::RoomOptions listed;
        // B takes the only place when it creates the room, so "Lab" stays in the list while any
        // join is refused as full.
        listed.PeerLimit = 1;
        net::RoomOptions unlisted;
        unlisted.Listed = false;
        ASSERT_TRUE(Client(b).CreateRoom("Lab", listed));
        ASSERT_TRUE(Client(c).CreateRoom("Hidden", unlisted));
        ASSERT_TRUE(net.RunUntil([&] { return Client(b).IsInRoom() && Client(c).IsInRoom(); }));
        // Waits for the list to hold exactly "Lab". "Hidden" exists by now too, but must not show
        // up in it.
        ASSERT_TRUE(net.RunUntil([&] { return Rooms() == std::vector<std::string>{"Lab"}; }));
        net.RunSeconds(1.0);
        // Created last, so that lines logged during set-up stay out of the tests' counts.
        log = std::make_unique<engine::LogCapture>(a.GetLog());
    }

    // Built from the device on each call, so nothing is kept from an earlier form when a test
    // loads the lobby again.
    EntryForm Form() { return EntryForm(a); }
    const std::vector<std::string>& Rooms() { return NetworkingManager::Instance(a)->RoomNames; }
    void Fill(const std::string& name, const std::string& room) {
        Form().Name().SetText(name);
        Form().Room().SetText(room);
    }
    // Fills the form and waits for the check's result.
    void Checked(const std::string& name, const std::string& room) {
        Fill(name, room);
        // Leaves 0.1 seconds beyond the check's wait. Both possible results begin with "Room: "
        // and the name, so the next line accepts either one.
        net.RunSeconds(1.6);
        ASSERT_THAT(Form().Instruction(), StartsWith("Room: " + room));
    }
};

struct CheckCase {
    // Becomes part of the test's name, so it must be unique and hold only characters that are
    // valid there.
    const char* Fault;
    // Room field texts, each with its time in seconds after the first; an
    // empty text stands for a room list arriving then.
    std::vector<std::pair<double, std::string>> Edits;
    const char* Result;
    const char* Label;
    // How often the log must say that a running check began again. The first edit starts a check,
    // and each later entry restarts it, so this is the number of Edits minus one.
    std::size_t Restarts;
};

class RoomCheckTest : public EntryFormTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(RoomCheckTest, ShowsItsResultOnePointFiveSecondsAfterTheLastEdit) {
    const CheckCase& check = GetParam();
    EXPECT_EQ(Form().Label(), "Create/Join");
    EXPECT_FALSE(Form().CanPress());
    Form().Name().SetText("Ann");
    net.Frame();
    EXPECT_EQ(Form().Instruction(), "Please enter your details...");
    EXPECT_EQ(Form().Label(), "Create/Join") << "no check while a field is empty";

    double elapsed = 0.0;
    std::string room;
    for (const auto& [at, text] : check.Edits) {
        // Times count from the first edit, so only the difference is run: 0.0, 0.5 and 1.2 become
        // steps of 0, 0.5 and 0.7 seconds.
        net.RunSeconds(at - elapsed);
        elapsed = at;
        if (text.empty()) {
            // Raises the event without changing the room names, so the restart is the only effect
            // under test. The expected room stays the last one typed.
            NetworkingManager::RoomListUpdated(a).Raise();
        } else {
            Form().Room().SetText(text);
            room = text;
        }
    }
    // Reads just before and just after the result is due, at 1.4 and 1.55 seconds from the last
    // entry. With edits at 0.0 and 1.0 this first reading falls at 2.4; a wait that had not
    // restarted would have ended at 1.5 and already show a result.
    net.RunSeconds(1.4);
    EXPECT_EQ(Form().Label(), "CREATE/JOIN");
    EXPECT_EQ(Form().Instruction(), WaitingText(CHECKING, a.GetClock().RealTimeSinceStartup()));
    EXPECT_FALSE(Form().CanPress());

    net.RunSeconds(0.15);
    EXPECT_EQ(Form().Instruction(), check.Result);
    EXPECT_EQ(Form().Label(), check.Label);
    EXPECT_TRUE(Form().CanPress());
    EXPECT_EQ(CountLinesEqualTo(*log, "Restarting Room Check."), check.Restarts);
    EXPECT_EQ(PlayerData::Of(a).RoomName, room);
}

// The check knows only the received room list and compares names exactly, so "lab" and the
// unlisted "Hidden" both read as new. In the last case the gaps are 0.5 and 0.7 seconds, too short
// for the checks of "L" or "La" to finish.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoomCheckTest,
    ::testing::Values(
        CheckCase{
            "ListedRoomReadsAsExisting", {{0.0, "Lab"}}, "Room: Lab already exists!", "JOIN", 0},
        CheckCase{"CaseDifferentNameReadsAsNew",
                  {{0.0, "lab"}},
                  "Room: lab does not exist yet.",
                  "CREATE",
                  0},
        CheckCase{"UnlistedRoomReadsAsNew",
                  {{0.0, "Hidden"}},
                  "Room: Hidden does not exist yet.",
                  "CREATE",
                  0},
        CheckCase{"EditDuringTheWaitRestartsFromZeroWithTheNewName",
                  {{0.0, "Den"}, {1.0, "Lab"}},
                  "Room: Lab already exists!",
                  "JOIN",
                  1},
        CheckCase{"RoomListDuringTheWaitRestartsIt",
                  {{0.0, "Lab"}, {1.0, ""}},
                  "Room: Lab already exists!",
                  "JOIN",
                  1},
        CheckCase{"EveryEditDuringTheWaitRestartsIt",
                  {{0.0, "L"}, {0.5, "La"}, {1.2, "Lab"}},
                  "Room: Lab already exists!",
                  "JOIN",
                  2}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return info.param.Fault; });

// The checking line animates on the clock of the start-up screens' waiting
// texts, real seconds since the app started, also when game time runs slower.
TEST_F(EntryFormTest, TheCheckingLineRunsOnTheStartUpScreensClock) {
    // At half speed game time falls behind real time, so a line animated on the wrong clock would
    // show a different number of dots.
    a.GetClock().SetTimeScale(0.5);
    Fill("Ann", "Lab");
    int framesOnDifferentDots = 0;
    // 150 is only an upper bound; the loop ends at the first frame whose instruction no longer
    // begins with the checking text.
    for (int frame = 0; frame < 150; ++frame) {
        net.Frame();
        if (Form().Instruction().rfind(CHECKING, 0) != 0) {
            break;
        }
        const engine::Clock& clock = a.GetClock();
        ASSERT_EQ(Form().Instruction(), WaitingText(CHECKING, clock.RealTimeSinceStartup()))
            << "at " << clock.RealTimeSinceStartup() << " s";
        // Adds 1 for each frame in which the two clocks call for different dot counts. The test
        // needs at least one, or it could not tell the clocks apart.
        framesOnDifferentDots +=
            WaitingDotCount(clock.RealTimeSinceStartup()) != WaitingDotCount(clock.Time());
    }
    EXPECT_GT(framesOnDifferentDots, 0) << "the two clocks never disagreed: nothing was tested";
}

TEST_F(EntryFormTest, RepeatedChecksNeverPileUpClickActions) {
    // Four ways to start a check again: a room edit, a name edit, a room list and a direct call.
    std::vector<std::function<void()>> restarts = {
        [&] { Form().Room().SetText("Lab2"); },
        [&] { Form().Name().SetText("Bo"); },
        [&] { NetworkingManager::RoomListUpdated(a).Raise(); },
        [&] { Form().Handler->CheckRoomAvailability(); },
    };
    Checked("Ann", "Lab");
    for (const auto& restart : restarts) {
        restart();
        net.RunSeconds(1.6);
        // The count must be the same after each finished check. If a check added its action
        // without taking the former one off, the first round would already give 3.
        EXPECT_EQ(Form().Button().RunTimeClickActionCount(), 2u);
    }
    EXPECT_EQ(Form().Button().SceneClickActionCount(), 0u);
}

TEST_F(EntryFormTest, PressStoresTheNameRaisesTheOverlayThenCreatesTheRoom) {
    Checked("Ann", "Den");
    EXPECT_FALSE(a.GetSettings().HasKey("name")) << "typing stores nothing";
    EXPECT_EQ(PlayerData::Of(a).Name, "");

    ASSERT_TRUE(Form().Button().Click());
    // No frame runs between the click and these readings, so the stored name, the record and the
    // overlay must all be set within the click itself. Only the room itself needs the network and
    // is waited for.
    EXPECT_EQ(a.GetSettings().GetString("name"), "Ann");
    EXPECT_EQ(PlayerData::Of(a).Name, "Ann");
    EXPECT_TRUE(Form().Loading().ActiveSelf());
    EXPECT_TRUE(Form().LoadingGroup().BlocksInput) << "the overlay rises before the request";
    ASSERT_TRUE(net.RunUntil([&] { return a.Scenes().ActiveSceneIndex() == 1; }));
    EXPECT_EQ(CountLinesEqualTo(*log, "Room Created"), 1u);
    EXPECT_EQ(Client(a).RoomName(), "Den");
}

TEST_F(EntryFormTest, StoredNameFillsTheFieldWhenTheLobbyOpens) {
    // Written straight to the settings, past the field's own filter, so the underscore must be
    // dropped on reading as well: "Bo_b" becomes "Bob" in both the field and the record.
    a.GetSettings().SetString("name", "Bo_b");
    // The lobby is already open from SetUp; loading it again makes the form read the stored name.
    a.Scenes().Load(0);
    net.Frame();
    EXPECT_EQ(Form().Name().Text(), "Bob");
    EXPECT_EQ(PlayerData::Of(a).Name, "Bob");
}

TEST_F(EntryFormTest, NameFieldRefusesTheNicknameSeparator) {
    struct Case {
        const char* Typed;
        const char* Kept;
    };
    for (const Case& typed :
         {Case{"Ann", "Ann"}, Case{"An_n", "Ann"}, Case{"_", ""}, Case{"a__b_", "ab"}}) {
        SCOPED_TRACE(typed.Typed);
        Form().Name().SetText("");
        Form().Name().Type(typed.Typed);
        EXPECT_EQ(Form().Name().Text(), typed.Kept);
    }
    // Follows a filtered name through to the settings: what is stored is the field's text "Jo",
    // not the typed "Jo_".
    Form().Name().SetText("");
    Form().Name().Type("Jo_");
    Form().Room().SetText("Den");
    net.RunSeconds(1.6);
    ASSERT_TRUE(Form().Button().Click());
    EXPECT_EQ(a.GetSettings().GetString("name"), "Jo");
}

// Emptying and refilling the name after a result used to leave "Please enter
// your details..." and a dead button until the next room list.
TEST_F(EntryFormTest, NameEditsStartACheckToo) {
    Form().Room().SetText("Lab");
    // Long enough for a check to finish, yet none starts while the name is empty.
    net.RunSeconds(1.6);
    EXPECT_EQ(Form().Instruction(), "Please enter your details...");
    Form().Name().Type("Ann");
    EXPECT_EQ(Form().Label(), "CREATE/JOIN") << "a room typed before the name is checked";
    net.RunSeconds(1.6);
    EXPECT_EQ(Form().Instruction(), "Room: Lab already exists!");

    // Emptying a field withdraws the result and the button within a frame. The same name typed
    // again must then run a whole new check, though neither the room nor the list has changed.
    Form().Name().SetText("");
    net.Frame();
    EXPECT_EQ(Form().Instruction(), "Please enter your details...");
    EXPECT_FALSE(Form().CanPress());
    Form().Name().Type("Ann");
    net.RunSeconds(1.6);
    EXPECT_EQ(Form().Instruction(), "Room: Lab already exists!");
    EXPECT_EQ(Form().Label(), "JOIN");
    EXPECT_TRUE(Form().CanPress());
}

// A refused request used to leave the loading overlay up for good.
TEST_F(EntryFormTest, RefusedCreateOrJoinLowersTheOverlayAndSaysWhy) {
    struct Case {
        const char* Room;
        const char* Label;
        const char* Warning;
        const char* Shown;
    };
    // Both refusals follow from the rooms made in SetUp. "Hidden" is not listed, so the form
    // offers CREATE and the request fails on the taken name; "Lab" is listed, so it offers JOIN
    // and fails because B holds the only place. The second case reuses the form left by the first,
    // so it must work again after a refusal.
    for (const Case& refused :
         {Case{"Hidden", "CREATE",
               "Create Room failed with reason A room named 'Hidden' already exists.",
               "Could not create room Hidden: A room named 'Hidden' already exists."},
          Case{"Lab", "JOIN", "Join room failed with reason Room 'Lab' is full (1 peers).",
               "Could not join room Lab: Room 'Lab' is full (1 peers)."}}) {
        SCOPED_TRACE(refused.Room);
        Checked("Ann", refused.Room);
        ASSERT_EQ(Form().Label(), refused.Label);
        ASSERT_TRUE(Form().Button().Click());
        // The refusal comes back over the network, so the test waits for its log line instead of a
        // fixed time.
        ASSERT_TRUE(net.RunUntil([&] { return log->Contains(refused.Warning); }));
        EXPECT_TRUE(log->ContainsAt(engine::LogLevel::Warning, refused.Warning));
        EXPECT_EQ(Form().Instruction(), refused.Shown);
        // Gives the overlay time to fade out completely; the opacity is compared with exactly
        // zero.
        net.RunSeconds(0.4);
        EXPECT_EQ(Form().LoadingGroup().Opacity, 0.0f);
        EXPECT_FALSE(Form().LoadingGroup().BlocksInput);
        EXPECT_EQ(Form().Instruction(), refused.Shown) << "the reason stays until the next check";
        EXPECT_TRUE(Form().CanPress());
        EXPECT_EQ(a.Scenes().ActiveSceneIndex(), 0);
    }
}

TEST_F(EntryFormTest, DestroyedEntryScreenIsNoLongerSubscribed) {
    EXPECT_EQ(NetworkingManager::RoomListUpdated(a).HandlerCount(), 1u);
    // Starts a check, so the screen is destroyed in the middle of a wait.
    Fill("Ann", "Lab");
    Form().Handler->Object().Destroy();
    net.Frame();
    EXPECT_EQ(NetworkingManager::RoomListUpdated(a).HandlerCount(), 0u);
    // A room list after that reaches no check: nothing runs, nothing is said.
    const std::vector<std::string> before = log->Texts();
    NetworkingManager::RoomListUpdated(a).Raise();
    // Longer than the 1.5 second wait, so a check left over from Fill or started by the event
    // would have come to its end by now.
    net.RunSeconds(2.0);
    EXPECT_EQ(log->Texts(), before);
}

// The button used to stay pressable while the service could not take the
// request.
TEST(EntryFormConnectionTest, ButtonIsOffWhileTheServiceIsNotConnected) {
    RoomDevices net;
    net::LinkConditions slow;
    // The delay keeps the device unconnected while the check runs to its result, which separates
    // the two conditions for the button: a finished check and a connected service.
    slow.LatencyMs = 1500;
    engine::Device& a = net.Add("A", {}, {}, slow);
    testing::RegisterLobbyScenes(a);
    a.Scenes().Load(0);
    EntryForm form(a);
    form.Name().SetText("Ann");
    form.Room().SetText("Den");
    net.RunSeconds(1.6);
    ASSERT_EQ(form.Instruction(), "Room: Den does not exist yet.");
    EXPECT_FALSE(form.CanPress());

    ASSERT_TRUE(net.RunUntil([&] { return InLobby(a); }));
    // Leaves room for a room list to arrive over the slow link and for a check it restarts to
    // finish.
    net.RunSeconds(5.0);
    EXPECT_EQ(form.Label(), "CREATE");
    EXPECT_TRUE(form.CanPress());

    // Losing the connection must switch the button off by the next frame, with no new edit or
    // check.
    RoomDevices::Service(a).Disconnect();
    net.Frame();
    EXPECT_FALSE(form.CanPress());
}

struct PictureCase {
    const char* Fault;
    // Writes the file (or not) and says which error the warning names; empty
    // for no warning.
    std::function<std::string(const std::filesystem::path&)> Prepare;
    bool Own;
    bool DefaultRegistered = true;
};

// One flat colour, so the pixel read back in the test is the same wherever it is taken.
std::vector<std::uint8_t> Png(int width, int height) {
    return engine::EncodePng(engine::Image::Filled(width, height, {10, 20, 30, 255})).Value();
}

// Mirrors the handler's limits, so that decoding the same bytes here fails with the same message
// the handler logs. The cast comes before the multiplication so that the product is computed as
// size_t.
engine::ImageLimits PictureLimits() {
    engine::ImageLimits limits;
    limits.MaxWidth = PlayerDataHandler::MAX_PICTURE_SIDE;
    limits.MaxHeight = PlayerDataHandler::MAX_PICTURE_SIDE;
    limits.MaxPixels = static_cast<std::size_t>(PlayerDataHandler::MAX_PICTURE_SIDE) *
                       PlayerDataHandler::MAX_PICTURE_SIDE;
    limits.MaxBytes = PlayerDataHandler::MAX_PICTURE_BYTES;
    return limits;
}

class ProfilePictureTest : public ::testing::TestWithParam<PictureCase> {};

TEST_P(ProfilePictureTest, LoadsTheSavedPictureOrFallsBackToTheDefault) {
    const PictureCase& picture = GetParam();
    testing::TestDevice device{"pictures"};
    // Its 8 by 8 size differs from the 256 by 256 blank used without a default, and the test
    // compares the pointer, so an equal copy would not pass.
    auto fallback =
        std::make_shared<const engine::Image>(engine::Image::Filled(8, 8, {0, 0, 0, 255}));
    if (picture.DefaultRegistered) {
        device->Assets().Set<engine::Image>("Textures/default", fallback);
    }
    std::filesystem::path file = device.DataFolder() / "profilepic.png";
    // Runs before the log capture and the scene load, since the handler looks for the file while
    // the lobby opens.
    std::string error = picture.Prepare(file);
    engine::LogCapture log(device->GetLog());
    testing::RegisterLobbyScenes(*device);
    device->Scenes().Load(0);

    EntryForm form(*device);
    // Joined with a plain slash because the handler's path is compared as text; the separator of
    // std::filesystem can differ by platform.
    std::string path = device.DataFolder().string() + "/profilepic.png";
    EXPECT_EQ(form.Handler->ProfilePicturePath(), path);
    EXPECT_TRUE(log.ContainsAt(engine::LogLevel::Info, "Profile picture file: " + path));
    PlayerData::Shared& record = PlayerData::Of(*device);
    ASSERT_TRUE(record.ProfilePicture);
    EXPECT_EQ(record.HasProfilePicture, picture.Own);
    if (picture.Own) {
        EXPECT_EQ(record.ProfilePicture->Width, 256);
        EXPECT_EQ(record.ProfilePicture->PixelAt(3, 3),
                  (std::array<std::uint8_t, 4>{10, 20, 30, 255}));
        EXPECT_EQ(form.Handler->_img->Picture, record.ProfilePicture);
    } else {
        if (picture.DefaultRegistered) {
            EXPECT_EQ(record.ProfilePicture, fallback);
        } else {
            EXPECT_EQ(record.ProfilePicture->Width, 256);
            EXPECT_EQ(record.ProfilePicture->Height, 256);
        }
        EXPECT_EQ(form.Handler->_img->Picture, nullptr) << "the view keeps what the scene gave it";
    }
    std::vector<std::string> warnings;
    for (const engine::LogCapture::Line& line : log.Lines()) {
        // Counts only warnings that begin with the picture text, so others logged by the scene do
        // not disturb the comparison.
        if (line.Level == engine::LogLevel::Warning && line.Text.rfind("Profile picture", 0) == 0) {
            warnings.push_back(line.Text);
        }
    }
    if (error.empty()) {
        EXPECT_THAT(warnings, IsEmpty());
    } else {
        EXPECT_THAT(warnings,
                    ::testing::ElementsAre("Profile picture " + path +
                                           " not used, the default picture stands in: " + error));
    }
}

// Each broken file's expected message comes from the same read or decode call on the same data, so
// the cases need no copy of the error texts. A missing file is the ordinary first start and must
// give no warning.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfilePictureTest,
    ::testing::Values(
        PictureCase{"MissingFileIsNoError",
                    [](const std::filesystem::path&) { return std::string(); }, false},
        PictureCase{"SavedPictureIsLoaded",
                    [](const std::filesystem::path& file) {
                        EXPECT_TRUE(engine::WriteFileAtomic(file, Png(256, 256)));
                        return std::string();
                    },
                    true},
        PictureCase{"UnreadableBytesAreTreatedAsMissing",
                    [](const std::filesystem::path& file) {
                        EXPECT_TRUE(
                            engine::WriteFileAtomic(file, std::string_view("not a picture")));
                        std::string_view text("not a picture");
                        std::vector<std::uint8_t> bytes(text.begin(), text.end());
                        return engine::DecodePng(bytes, PictureLimits()).ErrorMessage();
                    },
                    false},
        PictureCase{"TruncatedPictureIsTreatedAsMissing",
                    [](const std::filesystem::path& file) {
                        std::vector<std::uint8_t> bytes = Png(64, 64);
                        // Half a valid file still begins like a picture, so the fault shows only
                        // once decoding is under way.
                        bytes.resize(bytes.size() / 2);
                        EXPECT_TRUE(engine::WriteFileAtomic(file, bytes));
                        return engine::DecodePng(bytes, PictureLimits()).ErrorMessage();
                    },
                    false},
        PictureCase{"PictureWiderThanTheLimitIsTreatedAsMissing",
                    [](const std::filesystem::path& file) {
                        // One pixel past the limit is the smallest width that must be refused.
                        std::vector<std::uint8_t> bytes =
                            Png(PlayerDataHandler::MAX_PICTURE_SIDE + 1, 2);
                        EXPECT_TRUE(engine::WriteFileAtomic(file, bytes));
                        return engine::DecodePng(bytes, PictureLimits()).ErrorMessage();
                    },
                    false},
        PictureCase{
            "FileLargerThanTheLimitIsNotRead",
            [](const std::filesystem::path& file) {
                // One byte too many. Zeros are no picture either, but the expected message is the
                // one from ReadFile, so the size must stop the load before anything is decoded.
                std::vector<std::uint8_t> bytes(PlayerDataHandler::MAX_PICTURE_BYTES + 1, 0);
                EXPECT_TRUE(engine::WriteFileAtomic(file, bytes));
                return engine::ReadFile(file, PlayerDataHandler::MAX_PICTURE_BYTES).ErrorMessage();
            },
            false},
        PictureCase{"NoDefaultAssetGivesABlankPicture",
                    [](const std::filesystem::path&) { return std::string(); }, false, false}),
    [](const ::testing::TestParamInfo<PictureCase>& info) { return info.param.Fault; });

}  // namespace
}  // namespace vellumbra
