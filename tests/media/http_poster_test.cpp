/*
 * Posts forms through a device's HttpPoster to a local FormServer, or to addresses that cannot
 * work, and checks what arrives, what the completion receives and what is logged. Nothing
 * completes inside PostForm: a test sets an endpoint, posts, and then steps frames until its
 * completion has run. The fixture shares the server, device, captured log and collected answers
 * between these steps. Paths such as "/held" keep the answer back until Release, which lets tests
 * look at posts still in flight.
 */
#include "vellumbra/media/http_poster.hpp"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "support/form_server.hpp"
#include "support/test_device.hpp"
#include "vellumbra/engine/component.hpp"
#include "vellumbra/engine/log.hpp"
#include "vellumbra/engine/scene_object.hpp"
#include "vellumbra/engine/world.hpp"

namespace vellumbra::media {
namespace {

using engine::LogCapture;
using engine::LogLevel;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using vellumbra::testing::FormServer;
using Received = FormServer::Received;

// A loopback port that nothing listens on.
int UnusedPort() {
    // The address keeps port 0, so bind makes the system choose a free port. The socket never
    // listens, and after close a connection to that port is refused.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    EXPECT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), length), 0);
    // bind does not write the chosen port back into the address, so it has to be asked for while
    // the socket is still open.
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

// Steps frames with a millisecond of wall time between them until `done`
// holds; returns the frames it took, or 0 after 10000 frames.
int StepUntil(engine::Device& device, const std::function<bool()>& done) {
    // Counting starts at 1, which leaves 0 free to mean that time ran out. At least one frame is
    // stepped before the condition is looked at, and the sleeps give the loop ten seconds or more
    // before it gives up.
    for (int frame = 1; frame <= 10000; ++frame) {
        device.StepFrame();
        if (done()) {
            return frame;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

class HttpPosterTest : public ::testing::Test {
protected:
    HttpPoster& Poster() { return device->Service<HttpPoster>(); }
    HttpPoster::Completion Keep() {
        // The answer is copied into the fixture because the reference belongs to the callback;
        // tests read it after the frame has ended.
        return [this](const HttpAnswer& answer) { answers.push_back(answer); };
    }
    bool Answered(std::size_t count = 1) const { return answers.size() >= count; }

    // Declared first so that it goes last: the device's open connections close first.
    FormServer server;
    vellumbra::testing::TestDevice device{"http"};
    // Declared after the device whose log it reads, so it is destroyed before that device.
    LogCapture log{device->GetLog()};
    std::vector<HttpAnswer> answers;
};

TEST(EncodeForm, WritesPairsInOrderWithUtf8BytesEscaped) {
    struct Case {
        std::vector<FormField> Fields;
        std::string Form;
    };
    // These are form rules and not plain URL escaping: a space becomes "+", "*-._" stay as they
    // are and "~" is escaped. Other text is escaped per UTF-8 byte, so "ë" becomes the two escapes
    // %C3%AB. An empty name or value still keeps its "=", as in "=&empty=".
    const Case cases[] = {
        {{}, ""},
        {{{"entry.1", "Lab"}, {"entry.2", "3"}}, "entry.1=Lab&entry.2=3"},
        {{{"name", "Zoë 日本"}}, "name=Zo%C3%AB+%E6%97%A5%E6%9C%AC"},
        {{{"a&b", "c=d+e%f"}}, "a%26b=c%3Dd%2Be%25f"},
        {{{"kept", "*-._"}, {"escaped", "~/?#\n"}}, "kept=*-._&escaped=%7E%2F%3F%23%0A"},
        {{{"", ""}, {"empty", ""}}, "=&empty="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeForm(c.Fields), c.Form);
    }
}

TEST_F(HttpPosterTest, FieldsArriveUrlEncodedInOrderWithUtf8Intact) {
    const std::vector<FormField> fields = {
        {"entry.321745796", "Lab"},
        {"entry.1792409009", "2"},
        {"entry.958523696", "_a1b2c3d4 (desktop)"},
        {"entry.796464402", "Zoë 日本_0123"},
        {"entry.1958559244", "Joined Room."},
        {"entry.705763510", "12.5"},
        {"reserved", "a&b=c+d%e"},
        {"empty", ""},
    };
    ASSERT_TRUE(Poster().SetEndpoint(server.Url("/form")));
    ASSERT_TRUE(Poster().PostForm(fields, Keep()));
    // A timeout has to end the test here, since the lines below index the first request and the
    // first answer.
    ASSERT_GT(StepUntil(*device, [&] { return Answered(); }), 0);

    ASSERT_EQ(server.Count(), 1u);
    const Received received = server.Requests()[0];
    EXPECT_EQ(received.ContentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(received.Body, EncodeForm(fields));
    // Comparing with EncodeForm alone would miss an encoding that cannot be read back, so the body
    // is also decoded and matched field by field, in order.
    EXPECT_THAT(FormServer::Decode(received.Body), ElementsAreArray(fields));
    EXPECT_EQ(answers[0].Status, 200);
    EXPECT_EQ(answers[0].Body, "ok");
    EXPECT_TRUE(answers[0].IsOk()) << answers[0].Error;
    EXPECT_THAT(log.Lines(), IsEmpty());
}

// One server path and the outcome expected from posting to it. An empty Error means the post
// counts as successful and must leave the log empty.
struct AnswerCase {
    const char* Path;
    int Status;
    std::string Error;  // also the log's warning after "Form post failed: "
    std::size_t BodySize;
    bool IsBodyCut;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it the
// struct would be shown as raw bytes.
void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << c.Path;
}

// The base fixture already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class HttpPosterAnswerTest : public HttpPosterTest,
                             public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(HttpPosterAnswerTest, StatusDecidesFailureAndRedirectsAreNotFollowed) {
    const AnswerCase& c = GetParam();
    ASSERT_TRUE(Poster().SetEndpoint(server.Url(c.Path)));
    ASSERT_TRUE(Poster().PostForm({{"message", "Room Mode Update"}}, Keep()));
    ASSERT_GT(StepUntil(*device, [&] { return Answered(); }), 0);

    const HttpAnswer& answer = answers[0];
    EXPECT_EQ(answer.Status, c.Status);
    EXPECT_EQ(answer.Error, c.Error);
    EXPECT_EQ(answer.Body.size(), c.BodySize);
    EXPECT_EQ(answer.IsBodyCut, c.IsBodyCut);
    // A single recorded path shows that the post was not repeated and that a redirect's target was
    // not requested.
    EXPECT_THAT(server.Paths(), ElementsAre(c.Path));
    if (c.Error.empty()) {
        EXPECT_THAT(log.Lines(), IsEmpty());
    } else {
        EXPECT_THAT(log.Lines(), ElementsAre(LogCapture::Line{LogLevel::Warning,
                                                              "Form post failed: " + c.Error}));
    }
}

// Failure starts at 400: status 399 gives no error and 400 does. A redirect counts as an answer
// with an empty body. The large body is cut to 64 * 1024 = 65536 bytes, which sets IsBodyCut but
// is not an error.
INSTANTIATE_TEST_SUITE_P(
    Answers, HttpPosterAnswerTest,
    ::testing::Values(AnswerCase{"/status/404", 404, "HTTP status 404", 7, false},
                      AnswerCase{"/status/500", 500, "HTTP status 500", 7, false},
                      AnswerCase{"/status/400", 400, "HTTP status 400", 7, false},
                      AnswerCase{"/status/399", 399, "", 7, false},
                      AnswerCase{"/redirect", 302, "", 0, false},
                      AnswerCase{"/large", 200, "", 64 * 1024, true}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) {
        // GoogleTest allows only letters, digits and underscores in these names. Skipping the
        // leading slash and replacing the others turns "/status/404" into "status_404".
        std::string name = info.param.Path + 1;
        std::replace(name.begin(), name.end(), '/', '_');
        return name;
    });

TEST_F(HttpPosterTest, RefusedConnectionIsLoggedWithTheTransportText) {
    const int port = UnusedPort();
    ASSERT_TRUE(Poster().SetEndpoint("http://127.0.0.1:" + std::to_string(port) + "/form"));
    ASSERT_TRUE(Poster().PostForm({{"message", "Joined Room."}}, Keep()));
    ASSERT_GT(StepUntil(*device, [&] { return Answered(); }), 0);

    const HttpAnswer& answer = answers[0];
    // Status 0 means that no HTTP status was received, which sets a transport failure apart from
    // an error status sent by the server.
    EXPECT_EQ(answer.Status, 0);
    // The transport's text is matched in fragments, and the log line is then built from the same
    // answer, so wording between the fragments is free to vary.
    EXPECT_THAT(answer.Error,
                HasSubstr("Failed to connect to 127.0.0.1 port " + std::to_string(port)));
    EXPECT_THAT(answer.Error, HasSubstr("Couldn't connect to server"));
    EXPECT_THAT(log.Lines(), ElementsAre(LogCapture::Line{LogLevel::Warning,
                                                          "Form post failed: " + answer.Error}));
}

TEST_F(HttpPosterTest, HeldAnswerPastTheTotalTimeoutFails) {
    HttpPosterSettings settings;
    // The server is never released in this test, so the timeout is what ends the post. At 0.2
    // seconds it falls far inside the ten seconds or more that StepUntil allows.
    settings.TotalTimeoutSeconds = 0.2;
    Poster().Configure(settings);
    ASSERT_TRUE(Poster().SetEndpoint(server.Url("/held")));
    ASSERT_TRUE(Poster().PostForm({{"message", "AR Mode Update"}}, Keep()));
    ASSERT_GT(StepUntil(*device, [&] { return Answered(); }), 0);

    EXPECT_EQ(answers[0].Status, 0);
    EXPECT_THAT(answers[0].Error, HasSubstr("Operation timed out after"));
    EXPECT_THAT(log.Lines(), ElementsAre(LogCapture::Line{
                                 LogLevel::Warning, "Form post failed: " + answers[0].Error}));
}

// Without a usable endpoint nothing goes out and one line says so, however
// many posts are asked for; a refused endpoint gets its own warning first.
TEST(HttpPosterEndpoint, WithoutAUsableEndpointNothingIsPostedAndOneLineSaysSo) {
    const std::string NO_ENDPOINT = "No form endpoint is set: forms are not posted";
    struct Case {
        std::string Endpoint;
        std::string Refusal;  // empty: accepted as "no endpoint"
    };
    // An empty endpoint is a valid way to turn posting off and gives no error. The others fail on
    // their scheme, on a space, or on having no scheme at all.
    const Case cases[] = {
        {"", ""},
        {"ftp://127.0.0.1/form", "Refused the form endpoint \"ftp://127.0.0.1/form\""},
        {"file:///etc/passwd", "Refused the form endpoint \"file:///etc/passwd\""},
        {"http://127.0.0.1/a form", "Refused the form endpoint \"http://127.0.0.1/a form\""},
        {"127.0.0.1:80/form", "Refused the form endpoint \"127.0.0.1:80/form\""},
    };
    const std::string REASON = ": only http:// and https:// addresses without spaces are used";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Endpoint);
        vellumbra::testing::TestDevice device{"http"};
        LogCapture log{device->GetLog()};
        HttpPoster& poster = device->Service<HttpPoster>();
        // A usable endpoint is set first, so the case proves that an empty or refused one clears
        // it and does not leave the old address in use.
        ASSERT_TRUE(poster.SetEndpoint("http://127.0.0.1:1/form"));
        const engine::Status set = poster.SetEndpoint(c.Endpoint);
        EXPECT_EQ(set.ErrorMessage(), c.Refusal.empty() ? "" : c.Refusal + REASON);
        EXPECT_FALSE(poster.HasEndpoint());

        int completions = 0;
        // Three posts are asked for so that the single line expected in the log proves the message
        // is not repeated, although each call returns it.
        for (int i = 0; i < 3; ++i) {
            const engine::Status posted = poster.PostForm(
                {{"message", "Joined Room."}}, [&](const HttpAnswer&) { ++completions; });
            EXPECT_EQ(posted.ErrorMessage(), NO_ENDPOINT);
        }
        // A few frames give a wrongly queued post the chance to complete before the counters are
        // read.
        device->StepFrames(5);
        EXPECT_EQ(completions, 0);
        EXPECT_EQ(poster.InFlight() + poster.Waiting(), 0u);
        // Order matters in the comparison: the refusal is logged by SetEndpoint, before the first
        // PostForm logs that there is no endpoint.
        std::vector<LogCapture::Line> expected;
        if (!c.Refusal.empty()) {
            expected.push_back({LogLevel::Warning, c.Refusal + REASON});
        }
        expected.push_back({LogLevel::Info, NO_ENDPOINT});
        EXPECT_THAT(log.Lines(), ElementsAreArray(expected));
    }
}

TEST_F(HttpPosterTest, FramesRunOnWhileTheServerHoldsItsAnswer) {
    ASSERT_TRUE(Poster().SetEndpoint(server.Url("/held")));
    ASSERT_TRUE(Poster().PostForm({{"message", "Leaving Room."}}, Keep()));
    EXPECT_THAT(answers, IsEmpty());
    // Waiting for the request to reach the server makes sure that the frames below run while an
    // answer is really outstanding, and not before the connection was made.
    ASSERT_GT(StepUntil(*device, [&] { return server.Count() == 1; }), 0);

    device->StepFrames(30);
    EXPECT_THAT(answers, IsEmpty());
    // The post still counts as in flight after 30 frames; it leaves the count once its answer is
    // delivered, as checked at the end.
    EXPECT_EQ(Poster().InFlight(), 1u);

    server.Release();
    const int frames = StepUntil(*device, [&] { return Answered(); });
    ASSERT_GT(frames, 0);
    EXPECT_EQ(answers[0].Status, 200);
    EXPECT_EQ(answers[0].Body, "late");
    EXPECT_EQ(Poster().InFlight(), 0u);
}

// Posts once in its first frame and asks for the lobby in the same frame, as
// the room's leave button does with its last usage record.
class LeavingPoster : public engine::Component {
public:
    // Not owned. The scene's setup must fill it in before the first update, and the list has to
    // outlive both this component and the post's answer.
    std::vector<std::string>* Events = nullptr;

protected:
    void OnUpdate() override {
        // Keeps the post and the scene request to one each, should the component be updated again
        // before it is destroyed.
        if (_posted) {
            return;
        }
        _posted = true;
        // The completion runs after this component is destroyed, so it captures a copy of the list
        // pointer. Reading Events through the component there would touch freed memory.
        std::vector<std::string>* events = Events;
        GetDevice().Service<HttpPoster>().PostForm(
            {{"message", "Leaving Room."}}, [events](const HttpAnswer& answer) {
                events->push_back("answered " + std::to_string(answer.Status) + " " + answer.Body);
            });
        Events->push_back("posted");
        GetDevice().Scenes().Load(0);
    }
    void OnDestroy() override { Events->push_back("room destroyed"); }

private:
    bool _posted = false;
};

TEST_F(HttpPosterTest, PostSentJustBeforeASceneLoadStillCompletes) {
    std::vector<std::string> events;
    device->Scenes().Register(0, "lobby",
                              [](engine::World& world) { world.CreateObject("Lobby"); });
    device->Scenes().Register(1, "room", [&](engine::World& world) {
        world.CreateObject("Leave")->AddComponent<LeavingPoster>()->Events = &events;
    });
    ASSERT_TRUE(Poster().SetEndpoint(server.Url("/held")));
    device->Scenes().Load(1);

    device->StepFrame();
    // One frame is enough to post, switch scenes and destroy the room, while the held server makes
    // sure no answer has come yet.
    EXPECT_EQ(device->Scenes().ActiveSceneIndex(), 0);
    EXPECT_THAT(events, ElementsAre("posted", "room destroyed"));
    ASSERT_GT(StepUntil(*device, [&] { return server.Count() == 1; }), 0);
    server.Release();
    // The third event can only be the completion, so reaching three means the post outlived the
    // scene that sent it.
    ASSERT_GT(StepUntil(*device, [&] { return events.size() == 3; }), 0);

    EXPECT_THAT(events, ElementsAre("posted", "room destroyed", "answered 200 late"));
    EXPECT_EQ(server.Requests()[0].Body, "message=Leaving+Room.");
}

TEST_F(HttpPosterTest, PostsPastTheInFlightCapWaitAndPastTheQueueAreDropped) {
    HttpPosterSettings settings;
    // With one slot in flight and one waiting, "first" takes the slot, "second" waits and "third"
    // finds both full.
    settings.MaximumInFlight = 1;
    settings.MaximumWaiting = 1;
    Poster().Configure(settings);
    ASSERT_TRUE(Poster().SetEndpoint(server.Url("/held")));
    const std::string DROPPED = "Form post dropped: the queue is full (1 in flight, 1 waiting)";
    std::vector<std::string> statuses;
    for (const char* name : {"first", "second", "third"}) {
        statuses.push_back(Poster().PostForm({{"n", name}}, Keep()).ErrorMessage());
    }
    // An empty error means the post was accepted; the status does not tell whether it was sent or
    // queued. A drop is reported both to the caller and in the log.
    EXPECT_THAT(statuses, ElementsAre("", "", DROPPED));
    EXPECT_THAT(log.Lines(), ElementsAre(LogCapture::Line{LogLevel::Warning, DROPPED}));
    EXPECT_EQ(Poster().InFlight(), 1u);
    EXPECT_EQ(Poster().Waiting(), 1u);

    ASSERT_GT(StepUntil(*device, [&] { return server.Count() == 1; }), 0);
    // While the first answer is held, ten more frames must not bring a second request to the
    // server, which is what the cap promises.
    device->StepFrames(10);
    EXPECT_EQ(server.Count(), 1u);
    // One release is enough for both: the waiting post goes out once the first has finished, and
    // it is answered "late" as well.
    server.Release();
    ASSERT_GT(StepUntil(*device, [&] { return Answered(2); }), 0);

    std::vector<std::string> bodies;
    for (const Received& received : server.Requests()) {
        bodies.push_back(received.Body);
    }
    EXPECT_THAT(bodies, ElementsAre("n=first", "n=second"));
    EXPECT_EQ(answers[0].Body, "late");
    EXPECT_EQ(answers[1].Body, "late");
}

TEST_F(HttpPosterTest, CompletionMayPostTheNextForm) {
    ASSERT_TRUE(Poster().SetEndpoint(server.Url("/form")));
    // Posting from inside a completion means the poster is entered again while it is delivering an
    // answer. Its own bookkeeping must allow a new post at that point.
    ASSERT_TRUE(Poster().PostForm({{"n", "first"}}, [this](const HttpAnswer& answer) {
        answers.push_back(answer);
        EXPECT_TRUE(Poster().PostForm({{"n", "second"}}, Keep()));
    }));
    // The second answer is stored by the nested post's completion, so two answers prove that the
    // nested post was carried through and not merely accepted.
    ASSERT_GT(StepUntil(*device, [&] { return Answered(2); }), 0);

    std::vector<std::string> bodies;
    for (const Received& received : server.Requests()) {
        bodies.push_back(received.Body);
    }
    EXPECT_THAT(bodies, ElementsAre("n=first", "n=second"));
    EXPECT_TRUE(answers[1].IsOk()) << answers[1].Error;
}

TEST_F(HttpPosterTest, FormLargerThanTheRequestLimitIsNotSent) {
    HttpPosterSettings settings;
    // The limit applies to the encoded form, name and "=" included. "k=" with 20 letters is 22
    // bytes and is dropped; with 14 letters it is exactly 16 and still goes out.
    settings.MaximumRequestBytes = 16;
    Poster().Configure(settings);
    ASSERT_TRUE(Poster().SetEndpoint(server.Url("/form")));
    const std::string TOO_LARGE = "Form post dropped: the form is 22 bytes, more than 16";
    EXPECT_EQ(Poster().PostForm({{"k", std::string(20, 'x')}}, Keep()).ErrorMessage(), TOO_LARGE);
    EXPECT_TRUE(Poster().PostForm({{"k", std::string(14, 'x')}}, Keep()));
    ASSERT_GT(StepUntil(*device, [&] { return Answered(); }), 0);
    // Only the fitting form reached the server, so the drop happened before any request was made.
    EXPECT_THAT(server.Paths(), ElementsAre("/form"));
    EXPECT_THAT(log.Lines(), ElementsAre(LogCapture::Line{LogLevel::Warning, TOO_LARGE}));
}

}  // namespace
}  // namespace vellumbra::media
