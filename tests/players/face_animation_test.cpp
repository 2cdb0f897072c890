/*
 * Steps frames on simulated devices and checks the facial cues driven by time or voice: blinking
 * eyelids, the mouth's morph weight, the speaking icon and the microphone button. The blink tests
 * need just one device and a fixed frame time. The others share a room fixture whose hook adds a
 * mouth and an icon to each player; they enter, spawn, change the recorder or the audio output,
 * run frames and then read the result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "players/eye_blink_handler.hpp"
#include "players/mouth_animation_handler.hpp"
#include "players/mute_button_handler.hpp"
#include "players/speaking_icon_handler.hpp"
#include "support/test_device.hpp"
#include "support/voice_room.hpp"

namespace vellumbra {
namespace {

using engine::Handle;
using engine::MorphWeights;

// Returns the morph weights rather than the blink handler, since the weight is what the tests
// sample; the handler is reached through the same object.
Handle<MorphWeights> MakeEyelid(engine::Device& device) {
    auto lid = device.GetWorld().CreateObject("Eyelid");
    auto morph = lid->AddComponent<MorphWeights>(1);
    lid->AddComponent<EyeBlinkHandler>();
    return morph;
}

TEST(EyeBlinkHandler, ABlinkAtSixtyFramesASecondClosesInSixFramesOpensInSixAndEndsOpen) {
    testing::TestDevice device;
    Handle<MorphWeights> lid = MakeEyelid(*device);
    // The first blink comes 1 s after the start.
    std::vector<float> weights;
    // 90 frames are 1.5 s: one second of waiting, about 0.2 s of blinking, and the remaining 0.3 s
    // to show that the lid stays open. The minimum delay before another blink keeps a second one
    // out of the samples.
    for (int frame = 0; frame < 90; ++frame) {
        device->StepFrame(1.0 / 60.0);
        weights.push_back(lid->Weight(0));
    }
    const auto peak = std::max_element(weights.begin(), weights.end());
    ASSERT_FLOAT_EQ(*peak, 100.0f);
    // The first positive weight marks the start of closing. The frame at 0 before it is not
    // counted, which is why 1 is added to the distance below.
    const auto first =
        std::find_if(weights.begin(), weights.end(), [](float w) { return w > 0.0f; });
    // The search for 0 starts at the peak; from the beginning it would stop at the open lid before
    // the blink.
    const auto last = std::find_if(peak, weights.end(), [](float w) { return w == 0.0f; });
    // Closing: the frame at 0 and the rising ones; opening: from fully closed.
    EXPECT_NEAR(std::distance(first, peak) + 1, 6, 1);
    EXPECT_NEAR(std::distance(peak, last), 6, 1);
    EXPECT_TRUE(std::is_sorted(first, peak + 1));
    EXPECT_TRUE(std::is_sorted(peak, last, std::greater<>()));
    EXPECT_TRUE(std::all_of(last, weights.end(), [](float w) { return w == 0.0f; }));
    // A frame index divided by 60 gives seconds, so the start may be two frames off the one-second
    // mark.
    EXPECT_NEAR((first - weights.begin()) / 60.0, 1.0, 2.0 / 60.0);
}

TEST(EyeBlinkHandler, DrawsRealDelaysAcrossTwoToEightSeconds) {
    testing::TestDevice device;
    Handle<MorphWeights> lid = MakeEyelid(*device);
    auto blink = lid->Object().GetComponent<EyeBlinkHandler>();
    std::set<float> delays;
    // 18000 frames make 300 s. Even if each delay were the longest, 8 s plus a blink of 0.2 s,
    // about 36 blinks would fit, so asking for more than 30 distinct delays does not depend on
    // luck.
    for (int frame = 0; frame < 60 * 300; ++frame) {
        device->StepFrame(1.0 / 60.0);
        // Values that are not positive are left out, or they would become the smallest entry and
        // break the lower bound. The set keeps one copy of a delay seen over many frames.
        if (blink->NextBlinkDelay() > 0.0f) {
            delays.insert(blink->NextBlinkDelay());
        }
    }
    ASSERT_GT(delays.size(), 30u);
    EXPECT_GE(*delays.begin(), EyeBlinkHandler::MIN_BLINK_DELAY);
    EXPECT_LE(*delays.rbegin(), EyeBlinkHandler::MAX_BLINK_DELAY);
    // Staying within the bounds is not enough: the draws must also come near both ends, so a
    // constant or narrow delay fails.
    EXPECT_LT(*delays.begin(), 3.0f);
    EXPECT_GT(*delays.rbegin(), 7.0f);
    EXPECT_TRUE(
        std::any_of(delays.begin(), delays.end(), [](float d) { return d != std::floor(d); }));
}

// Players with a mouth, a speaking icon, and the room's microphone button.
class FaceAnimationRoom : public testing::VoiceRoom {
protected:
    FaceAnimationRoom() {
        // The hook is set in the constructor, before a test adds devices. The voice view is read
        // from the root here, so the root must already carry it when the hook runs.
        DecoratePlayer = [](engine::World& world, engine::SceneObject& root) {
            auto mouth = world.CreateObject("Mouth", &root)->AddComponent<MorphWeights>(1);
            root.AddComponent<MouthAnimationHandler>()->_mouthRenderer = mouth;
            auto icon = world.CreateObject("Speaking Icon", &root);
            icon->AddComponent<SpeakingIconHandler>()->_voiceView =
                root.GetComponent<voice::VoiceView>();
            // The renderer sits on a child of the icon object, so the picture can be hidden while
            // the object with the handler stays active.
            world.CreateObject("Image", icon.Get())->AddComponent<engine::Renderer>();
        };
    }

    static Handle<MouthAnimationHandler> Mouth(const Handle<voice::VoiceView>& view) {
        return view->Object().GetComponent<MouthAnimationHandler>();
    }
    // The rest weight in these tests is 20 and the loudest 100, not 0 and 1.
    static float MouthWeight(const Handle<voice::VoiceView>& view) {
        return Mouth(view)->_mouthRenderer->Weight(0);
    }
    static bool IconShown(const Handle<voice::VoiceView>& view) {
        auto icon = view->Object().FindChild("Speaking Icon")->GetComponent<SpeakingIconHandler>();
        return icon->SpeakingIcon()->IsVisible();
    }
};

TEST_F(FaceAnimationRoom, TheMouthFollowsTheOwnTransmittingVoiceOnlyAndOthersRest) {
    engine::Device& a = Add("A");
    engine::Device& b = Add("B");
    Enter(a, "den");
    Enter(b, "den");
    Handle<voice::Recorder> recorder = Spawn(a);
    Spawn(b);
    // Each device must have its copy of the other's player before the views are used; the lookups
    // give nothing until then.
    ASSERT_TRUE(devices.RunUntil([&] { return ViewOf(b, a) && ViewOf(a, b); }));
    devices.Run(2);
    EXPECT_FLOAT_EQ(MouthWeight(ViewOf(a, a)), 20.0f);

    recorder->TransmitEnabled = true;
    devices.RunSeconds(0.3);
    // A silent microphone: what the codec makes of silence is nearly silent.
    EXPECT_NEAR(MouthWeight(ViewOf(a, a)), 20.0f, 0.01f);
    // Replacing the output with exact zeros removes the codec's residue, so the rest weight can
    // now be compared without the wider tolerance.
    ViewOf(a, a)->Source()->SetOutputProvider(
        [](std::span<float> window) { std::fill(window.begin(), window.end(), 0.0f); });
    devices.Run(1);
    EXPECT_FLOAT_EQ(MouthWeight(ViewOf(a, a)), 20.0f);

    // A full-scale square wave as the output of the own audio source.
    ViewOf(a, a)->Source()->SetOutputProvider([](std::span<float> window) {
        // The sign flips every 24 samples: 0 to 23 give 1, 24 to 47 give -1. The magnitude is 1
        // throughout, so the loudness does not depend on where the window starts.
        for (std::size_t i = 0; i < window.size(); ++i) {
            window[i] = (i / 24) % 2 == 0 ? 1.0f : -1.0f;
        }
    });
    devices.Run(1);
    EXPECT_FLOAT_EQ(MouthWeight(ViewOf(a, a)), 100.0f);
    // Other avatars have no recorder in use: theirs rest, whatever they play.
    ViewOf(a, b)->Source()->SetOutputProvider(
        [](std::span<float> window) { std::fill(window.begin(), window.end(), 1.0f); });
    devices.Run(2);
    // The first view is Bob's avatar on Ann's device, the second Ann's avatar on Bob's. The second
    // rests although Ann is transmitting, because the recorder in use is on her own device.
    EXPECT_FLOAT_EQ(MouthWeight(ViewOf(a, b)), 20.0f);
    EXPECT_FLOAT_EQ(MouthWeight(ViewOf(b, a)), 20.0f);

    // Muted, the mouth keeps its last weight.
    recorder->TransmitEnabled = false;
    // The square wave is still playing here, so a weight of 100 alone could not tell a frozen
    // mouth from a moving one; the point is that muting does not return it to 20.
    devices.Run(2);
    EXPECT_FLOAT_EQ(MouthWeight(ViewOf(a, a)), 100.0f);
}

TEST_F(FaceAnimationRoom, TheIconShowsExactlyWhileTheSpeakingFlagIsSet) {
    engine::Device& a = Add("A");
    engine::Device& b = Add("B");
    Enter(a, "den");
    Enter(b, "den");
    Handle<voice::Recorder> recorder = Spawn(a);
    Spawn(b);
    Voice(a).SetMicrophone(voice::SyntheticMicrophone::Tone(440.0f, 0.5f));
    ASSERT_TRUE(devices.RunUntil([&] { return ViewOf(b, a) != nullptr; }));
    recorder->TransmitEnabled = true;
    int shown = 0, mismatches = 0;
    // Transmission stops at frame 100, which leaves 50 frames for the speaking flag to fall before
    // the icon is expected to be hidden.
    for (int frame = 0; frame < 150; ++frame) {
        if (frame == 100) {
            recorder->TransmitEnabled = false;
        }
        devices.Run(1);
        for (engine::Device* listener : {&a, &b}) {
            const auto view = ViewOf(*listener, a);
            // Both devices add to the counter, so it can reach 2 per frame. The lower bound keeps
            // the mismatch check from passing with an icon that never appears.
            shown += IconShown(view);
            // The icon follows the flag of the frame it was updated in.
            mismatches += IconShown(view) != view->IsSpeaking();
        }
    }
    EXPECT_GT(shown, 100);
    EXPECT_LE(mismatches, 4);  // at most the frame each flag changes in, on each device
    EXPECT_FALSE(IconShown(ViewOf(b, a)));
    // Bob never transmits, so his own icon stays hidden on his device while Ann's comes and goes.
    EXPECT_FALSE(IconShown(ViewOf(b, b)));
}

TEST_F(FaceAnimationRoom, TheMuteButtonSwitchesOnlyAfterJoiningAndTwoPressesRestoreTheState) {
    engine::Device& a = Add("A");
    // The room's interface: the button and its coloured picture.
    auto buttonObject = a.GetWorld().CreateObject("Microphone Button");
    auto image = buttonObject->AddComponent<engine::ImageElement>();
    auto button = buttonObject->AddComponent<engine::Button>();
    auto mute = buttonObject->AddComponent<MuteButtonHandler>();
    mute->_myImage = image;
    mute->_normalColor = engine::Vector4(0.5f, 0.5f, 0.5f, 1.0f);
    mute->_activeColor = engine::Vector4(0.2f, 0.9f, 0.3f, 1.0f);
    // A colour that is neither of the two makes it visible that the handler sets the normal one by
    // itself on start.
    image->Color = engine::Vector4(0.0f);
    devices.Run(1);
    EXPECT_EQ(image->Color, mute->_normalColor);
    // No voice connection yet: nothing happens.
    EXPECT_TRUE(button->Click());
    EXPECT_EQ(image->Color, mute->_normalColor);

    Enter(a, "den");
    // The button lives on across the scene change in this test: move it to
    // the room scene's connection.
    buttonObject = a.GetWorld().CreateObject("Microphone Button");
    image = buttonObject->AddComponent<engine::ImageElement>();
    button = buttonObject->AddComponent<engine::Button>();
    mute = buttonObject->AddComponent<MuteButtonHandler>();
    mute->_myImage = image;
    mute->_normalColor = engine::Vector4(0.5f, 0.5f, 0.5f, 1.0f);
    mute->_activeColor = engine::Vector4(0.2f, 0.9f, 0.3f, 1.0f);
    mute->_voiceNetwork = Connection(a);
    Handle<voice::Recorder> recorder = Spawn(a);
    devices.Run(1);
    for (bool startsOn : {false, true}) {
        // The state is set on the recorder behind the button's back, so the press must read the
        // recorder instead of a remembered state. Starting off, the first press gives on with the
        // active colour and the second gives off with the normal one.
        recorder->TransmitEnabled = startsOn;
        button->Click();
        EXPECT_EQ(recorder->TransmitEnabled, !startsOn);
        EXPECT_EQ(image->Color, startsOn ? mute->_normalColor : mute->_activeColor);
        button->Click();
        EXPECT_EQ(recorder->TransmitEnabled, startsOn);
        EXPECT_EQ(image->Color, startsOn ? mute->_activeColor : mute->_normalColor);
    }
}

TEST_F(FaceAnimationRoom, TheMuteButtonChangesNothingBeforeTheConnectionJoins) {
    engine::Device& a = Add("A");
    Enter(a, "den");
    Handle<voice::Recorder> recorder = Spawn(a);
    auto buttonObject = a.GetWorld().CreateObject("Microphone Button");
    auto image = buttonObject->AddComponent<engine::ImageElement>();
    auto button = buttonObject->AddComponent<engine::Button>();
    auto mute = buttonObject->AddComponent<MuteButtonHandler>();
    mute->_myImage = image;
    mute->_voiceNetwork = Connection(a);
    devices.Run(1);
    Room(a).Client().LeaveRoom(false);
    // Leaving may remove the connection or just end its joined state; either one is the condition
    // under test.
    ASSERT_TRUE(devices.RunUntil([&] { return !Connection(a) || !Connection(a)->IsJoined(); }));
    // Both handles are used after the room was left, so they must have outlived it.
    ASSERT_TRUE(button && recorder);
    button->Click();
    EXPECT_EQ(image->Color, mute->_normalColor);
    EXPECT_FALSE(recorder->TransmitEnabled);
}

}  // namespace
}  // namespace vellumbra
