/*
 * Runs audio playback, screen capture, shader matrices and debug shapes on a simulated device
 * whose frames are stepped by hand. Playback positions and the lifetimes of timed debug shapes
 * follow game time, which is the step length multiplied by the clock's time scale, so the expected
 * numbers can be worked out from the StepFrame calls. Capture, matrices and debug shapes are
 * services fetched from the device, and what a test sets on them stays until it is replaced,
 * expires or is pushed out by a limit. GoogleTest builds a new fixture per test, so nothing set in
 * one test reaches the next.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "support/test_device.hpp"
#include "vellumbra/engine/render/audio_source.hpp"
#include "vellumbra/engine/render/debug_draw.hpp"
#include "vellumbra/engine/render/screen_capture.hpp"
#include "vellumbra/engine/render/shader_globals.hpp"

namespace vellumbra::engine {
namespace {

using ::testing::ElementsAre;

class MediaTest : public ::testing::Test {
protected:
    // The device has to be declared before `world`, because members are initialised in declaration
    // order and the reference is taken from it.
    testing::TestDevice device{"media"};
    World& world = device->GetWorld();
};

// A clip whose sample i is i / 1000, so a window shows where playback stands.
std::shared_ptr<const AudioClip> Ramp(int count, int rate = AudioClip::DEFAULT_SAMPLE_RATE) {
    auto clip = std::make_shared<AudioClip>();
    clip->Name = "ramp";
    clip->SampleRate = rate;
    for (int i = 0; i < count; ++i) {
        // Dividing two exactly representable floats gives the float nearest to the true quotient,
        // which is also what a literal such as 2.999f holds. That is why the tests can compare
        // samples with plain equality.
        clip->Samples.push_back(static_cast<float>(i) / 1000.0f);
    }
    return clip;
}

TEST_F(MediaTest, OutputSamplesAdvanceWithGameTime) {
    auto source = world.CreateObject("Voice")->AddComponent<AudioSource>();
    source->Clip = Ramp(12000);  // a quarter of a second
    std::array<float, 4> window{};

    source->GetOutputSamples(window);
    EXPECT_THAT(window, ElementsAre(0, 0, 0, 0)) << "silent before playing";
    source->Play();
    EXPECT_TRUE(source->IsPlaying());

    // One sixteenth is exact in binary, so 48000 * 0.0625 gives 3000 samples with no rounding to
    // blur the count.
    device->StepFrame(0.0625);  // 3000 samples out
    EXPECT_EQ(source->PlayedSamples(), 3000);
    // The window ends at the sample played last. With 3000 played, that is index 2999, so four
    // values cover 2996 to 2999.
    source->GetOutputSamples(window);
    EXPECT_THAT(window, ElementsAre(2.996f, 2.997f, 2.998f, 2.999f));

    device->GetClock().SetTimeScale(0.5);
    // 0.0625 * 0.5 * 48000 = 1500, which brings the total to 4500 and the last index to 4499.
    device->StepFrame(0.0625);  // 1500 more in game time
    source->GetOutputSamples(window);
    EXPECT_THAT(window, ElementsAre(4.496f, 4.497f, 4.498f, 4.499f));

    // A window longer than what was played starts with silence.
    std::vector<float> wide(4502);
    // 4502 values are asked for and 4500 were played, so two silent ones lead. The third zero is
    // the clip's own sample 0, and the last value is sample 4499.
    source->GetOutputSamples(wide);
    EXPECT_EQ(wide[0], 0.0f);
    EXPECT_EQ(wide[1], 0.0f);
    EXPECT_EQ(wide[2], 0.0f);
    EXPECT_EQ(wide[4501], 4.499f);

    // No frame passes between this change and the read, so the volume is applied when the window
    // is read, even to samples already played.
    source->Volume = 0.5f;
    source->GetOutputSamples(window);
    EXPECT_FLOAT_EQ(window[3], 4.499f * 0.5f);
}

TEST_F(MediaTest, AClipEndsUnlessItLoops) {
    auto source = world.CreateObject("Sound")->AddComponent<AudioSource>();
    source->Clip = Ramp(4800);  // a tenth of a second
    source->Play();
    device->StepFrame(0.0625);
    EXPECT_TRUE(source->IsPlaying());
    device->StepFrame(0.0625);  // 6000 samples: past the end
    EXPECT_FALSE(source->IsPlaying());
    std::array<float, 2> window{};
    source->GetOutputSamples(window);
    EXPECT_THAT(window, ElementsAre(0, 0)) << "silence after the end";

    source->Loop = true;
    // Play starts over from the beginning: 6000 samples minus one round of 4800 leaves 1200, so
    // the window shows samples 1198 and 1199.
    source->Play();
    device->StepFrame(0.125);  // 6000 samples: 1200 into the second round
    EXPECT_TRUE(source->IsPlaying());
    source->GetOutputSamples(window);
    EXPECT_THAT(window, ElementsAre(1.198f, 1.199f));
}

TEST_F(MediaTest, ClipsOfAnotherRateAreReadAtTheirOwnPace) {
    auto source = world.CreateObject("Sound")->AddComponent<AudioSource>();
    source->Clip = Ramp(24000, 24000);  // one second at half the output rate
    source->Play();
    device->StepFrames(4, 0.125);  // 24000 output samples: 12000 of the clip
    std::array<float, 2> window{};
    source->GetOutputSamples(window);
    // Two output samples fall on one clip sample. Output indices 23998 and 23999 both halve to
    // 11999, so the value appears twice, with no blending between neighbours.
    EXPECT_THAT(window, ElementsAre(11.999f, 11.999f));
    EXPECT_TRUE(source->IsPlaying());
}

TEST_F(MediaTest, StoppingSwitchingOffOrPlayingWithoutAClipIsSilent) {
    auto object = world.CreateObject("Sound");
    auto source = object->AddComponent<AudioSource>();
    // The capture has to exist before Play is called, or the message would not be recorded.
    LogCapture log(device->GetLog());
    source->Play();
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_THAT(log.Texts(),
                ElementsAre("AudioSource on \"Sound\": Play without a clip; nothing plays"));

    source->Clip = Ramp(48000);
    source->Play();
    device->StepFrame(0.125);
    // Stop also rewinds: 0.125 seconds had played 6000 samples, and the count returns to 0.
    source->Stop();
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_EQ(source->PlayedSamples(), 0);

    source->Play();
    object->SetActive(false);
    EXPECT_FALSE(source->IsPlaying()) << "deactivating the object stops it";
}

TEST_F(MediaTest, AnOutputProviderAnswersInsteadOfTheClip) {
    auto source = world.CreateObject("Voice")->AddComponent<AudioSource>();
    // There is neither a clip nor a call to Play here, so the provider alone decides what the
    // window holds.
    source->SetOutputProvider([](std::span<float> window) {
        for (std::size_t i = 0; i < window.size(); ++i) {
            window[i] = 0.25f * static_cast<float>(i);
        }
    });
    std::array<float, 3> window{};
    source->GetOutputSamples(window);
    EXPECT_THAT(window, ElementsAre(0.0f, 0.25f, 0.5f));
}

TEST_F(MediaTest, ScreenCaptureWithoutARendererFailsWithNoRenderer) {
    ScreenCapture& capture = device->Service<ScreenCapture>();
    EXPECT_FALSE(capture.HasPixelProvider());
    Result<Image> headless = capture.Capture();
    ASSERT_FALSE(headless);
    EXPECT_EQ(headless.ErrorMessage(), "no renderer");

    // A provider can be replaced at any point, and the next Capture uses the new one. Pixel (3, 1)
    // is the last of a 4 by 2 image, so reading it also checks the extent.
    capture.SetPixelProvider([] { return Result<Image>(Image::Filled(4, 2, {1, 2, 3, 255})); });
    Result<Image> drawn = capture.Capture();
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->Width, 4);
    EXPECT_EQ(drawn->PixelAt(3, 1), (std::array<std::uint8_t, 4>{1, 2, 3, 255}));

    capture.SetPixelProvider([] { return Result<Image>(Error{"the window is minimised"}); });
    EXPECT_EQ(capture.Capture().ErrorMessage(), "the window is minimised");
    // The provider reports success here, yet an image without pixels is still turned into an
    // error, so callers never receive an empty image as a result.
    capture.SetPixelProvider([] { return Result<Image>(Image{}); });
    EXPECT_EQ(capture.Capture().ErrorMessage(), "the renderer gave an empty image");
    capture.SetPixelProvider(nullptr);
    EXPECT_EQ(capture.Capture().ErrorMessage(), "no renderer");
}

TEST_F(MediaTest, ShaderMatricesAreSetAndReadByName) {
    ShaderGlobals& globals = device->Service<ShaderGlobals>();
    EXPECT_FALSE(globals.HasMatrix("_WorldToBox"));
    // An unset name reads as the identity, which is also a legal value to set. Only HasMatrix
    // tells the two apart.
    EXPECT_EQ(globals.GetMatrix("_WorldToBox"), Matrix4(1.0f));

    Matrix4 box(2.0f);
    box[3] = Vector4(1, 2, 3, 1);
    globals.SetMatrix("_WorldToBox", box);
    globals.SetMatrix("_Other", Matrix4(3.0f));
    EXPECT_EQ(globals.GetMatrix("_WorldToBox"), box);
    globals.SetMatrix("_WorldToBox", Matrix4(1.0f));
    EXPECT_EQ(globals.GetMatrix("_WorldToBox"), Matrix4(1.0f)) << "the last set wins";
    // Setting a name again replaces its entry, so three calls leave two matrices.
    EXPECT_EQ(globals.Matrices().size(), 2u);
    EXPECT_FALSE(globals.HasMatrix("_worldtobox")) << "names are exact";
}

TEST_F(MediaTest, DebugRaysLiveTheirFrameAndThenTheirGameTime) {
    DebugDraw& draw = device->Service<DebugDraw>();
    const Vector4 blue{0, 0, 1, 1};
    device->StepFrame(0.125);
    draw.DrawRay({0, 0, 0}, {0, 0, 1}, blue);        // this frame only
    // Drawn at game time 0.125 with 0.25 to live, the ray is due to go at 0.375. It survives the
    // step to 0.25 and is gone when the clock reaches 0.375 exactly.
    draw.DrawRay({0, 1, 0}, {0, 2, 0}, blue, 0.25);  // and a quarter second
    ASSERT_EQ(draw.Rays().size(), 2u);
    EXPECT_EQ(draw.Rays()[1].Direction, Vector3(0, 2, 0));

    device->StepFrame(0.125);
    ASSERT_EQ(draw.Rays().size(), 1u);
    EXPECT_EQ(draw.Rays()[0].Origin, Vector3(0, 1, 0));

    device->GetClock().SetTimeScale(0.0);
    // Five frames pass while game time stays at 0.25, so frame count alone does not age a timed
    // ray.
    device->StepFrames(5, 0.125);
    EXPECT_EQ(draw.Rays().size(), 1u) << "frozen game time keeps it";
    device->GetClock().SetTimeScale(1.0);
    device->StepFrame(0.125);
    EXPECT_TRUE(draw.Rays().empty());
}

TEST_F(MediaTest, DebugLinesAndSpheresFollowTheRaysLifetime) {
    DebugDraw& draw = device->Service<DebugDraw>();
    const Vector4 yellow{1, 1, 0, 1};
    device->StepFrame(0.125);
    draw.DrawLine({1, 0, 0}, {1, 0, 3}, yellow);
    draw.DrawSphere({0, 2, 0}, 0.01f, yellow, 0.25);
    draw.DrawSphere({0, 3, 0}, -1.0f, yellow);
    ASSERT_EQ(draw.Rays().size(), 1u);
    EXPECT_EQ(draw.Rays()[0].Direction, Vector3(0, 0, 3)) << "a line is the ray between its ends";
    ASSERT_EQ(draw.Spheres().size(), 2u);
    EXPECT_EQ(draw.Spheres()[1].Radius, 0.0f) << "a negative radius counts as 0";

    // The line and the second sphere had no duration and go with this step. The first sphere has
    // half of its 0.25 seconds left and goes with the next.
    device->StepFrame(0.125);
    EXPECT_TRUE(draw.Rays().empty());
    ASSERT_EQ(draw.Spheres().size(), 1u);
    EXPECT_EQ(draw.Spheres()[0].Center, Vector3(0, 2, 0));
    device->StepFrame(0.125);
    EXPECT_TRUE(draw.Spheres().empty());

    // No frame is stepped in this loop, so only the limit can remove spheres. Three too many push
    // out those at x = 0, 1 and 2, leaving x = 3 in front.
    for (std::size_t i = 0; i < DebugDraw::MAXIMUM_SPHERES + 3; ++i) {
        draw.DrawSphere(Vector3(static_cast<float>(i), 0, 0), 0.01f, yellow, 100.0);
    }
    EXPECT_EQ(draw.Spheres().size(), DebugDraw::MAXIMUM_SPHERES);
    EXPECT_EQ(draw.Spheres().front().Center.x, 3.0f) << "the oldest went first";
}

TEST_F(MediaTest, DebugRaysAreBounded) {
    DebugDraw& draw = device->Service<DebugDraw>();
    // The ten surplus rays push out those at x = 0 to 9, so the list keeps its drawing order and
    // begins at 10.
    for (std::size_t i = 0; i < DebugDraw::MAXIMUM_RAYS + 10; ++i) {
        draw.DrawRay(Vector3(static_cast<float>(i), 0, 0), {0, 1, 0}, Vector4(1), 100.0);
    }
    EXPECT_EQ(draw.Rays().size(), DebugDraw::MAXIMUM_RAYS);
    EXPECT_EQ(draw.Rays().front().Origin.x, 10.0f) << "the oldest went first";
}

}  // namespace
}  // namespace vellumbra::engine
