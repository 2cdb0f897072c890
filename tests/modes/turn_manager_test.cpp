// The spinning bottle: its per-frame steps, several routines on one device,
// the pose stream that non-owners copy, and two presses at once.

#include <gtest/gtest.h>

#include <cmath>

#include "modes/party_room.hpp"

namespace vellumbra {
namespace {

using testing::PartyRoom;

class TurnManagerTest : public ::testing::Test {
protected:
    PartyRoom room;

    static engine::Handle<TurnManager> Turns(engine::Device& device) {
        return PartyRoom::Find<TurnManager>(device);
    }
    static engine::SceneObject& Bottle(engine::Device& device) {
        return *Turns(device)->_spinObject;
    }
    // The bottle's rotation relative to the room, as it crosses the network.
    static engine::Quaternion RoomRotation(engine::Device& device) {
        auto session = ExperienceManager::Instance(device);
        return net::ToReferenceSpace(*session->ReferenceObject, Bottle(device).Position(),
                                     Bottle(device).Rotation())
            .Rotation;
    }
    static float DegreesBetween(const engine::Quaternion& a, const engine::Quaternion& b) {
        // atan2 keeps small angles exact, where acos of a dot near 1 does not.
        const engine::Quaternion turn = glm::inverse(glm::normalize(a)) * glm::normalize(b);
        return 2.0f * std::atan2(glm::length(glm::vec3(turn.x, turn.y, turn.z)), std::abs(turn.w)) *
               engine::math::RAD2DEG;
    }
    // Steps every device by `seconds` and then the network, frame by frame,
    // and returns the bottle's turn on `device` in each frame.
    std::vector<float> StepsAt(engine::Device& device, double seconds, int frames) {
        std::vector<float> steps;
        for (int i = 0; i < frames; ++i) {
            const engine::Quaternion before = Bottle(device).Rotation();
            for (std::size_t d = 0; d < room.Net.Count(); ++d) {
                room.Net[d].StepFrame(seconds);
            }
            room.Net.Network().Step(testing::RoomDevices::Service(room.Net[0]).NowMs());
            steps.push_back(DegreesBetween(before, Bottle(device).Rotation()));
        }
        return steps;
    }
};

TEST_F(TurnManagerTest, ASpinWaitsThenTurnsByItsPerFrameStepFromZeroAtAnyFrameRate) {
    engine::Device& ann = room.Add("ann");
    ASSERT_TRUE(room.Join(ann, "Ann_000"));
    PartyRoom::PressMode(ann, "party");  // the spin runs with the bottle shown
    for (const double frame : {1.0 / 30.0, 1.0 / 120.0}) {
        SCOPED_TRACE(frame);
        const float dt = static_cast<float>(frame);
        const float speed = Turns(ann)->_speed;
        Turns(ann)->SpinBottle();
        // 0.4 s of waiting, then one frame whose step is 0.
        std::vector<float> steps = StepsAt(ann, frame, static_cast<int>(std::ceil(5.0 / frame)));
        std::size_t first = 0;
        while (first + 1 < steps.size() && steps[first] < 1e-3f && steps[first + 1] < 1e-3f) {
            ++first;
        }
        // `first` is the zero-step frame the spin starts with.
        EXPECT_NEAR(static_cast<float>(first) * dt, TurnManager::WAIT_SECONDS, 1.5f * dt);
        // The first real step is (D - dt) * dt * speed: that gives D.
        const float duration = steps[first + 1] / (dt * speed) + dt;
        EXPECT_GE(duration, TurnManager::SHORTEST_SPIN - 1e-3f);
        EXPECT_LE(duration, TurnManager::LONGEST_SPIN + 1e-3f);
        int turning = 0;
        for (std::size_t k = first; k < steps.size(); ++k) {
            const float t = static_cast<float>(k - first) * dt;
            const float expected =
                t < duration ? std::fmod((duration - t) * t * speed, 360.0f) : 0.0f;
            const float wrapped = expected > 180.0f ? 360.0f - expected : expected;
            ASSERT_NEAR(steps[k], wrapped, 0.05f) << "frame " << (k - first);
            turning += t < duration ? 1 : 0;
        }
        EXPECT_EQ(turning, static_cast<int>(std::ceil(duration / dt - 1e-4f)));
    }
}

TEST_F(TurnManagerTest, TwoPressesOnOneDeviceRunTwoRoutinesThatBothTurnTheBottle) {
    engine::Device& ann = room.Add("ann");
    ASSERT_TRUE(room.Join(ann, "Ann_000"));
    PartyRoom::PressMode(ann, "party");  // the spin runs with the bottle shown
    const float dt = 0.01f;
    const float speed = Turns(ann)->_speed;
    Turns(ann)->SpinBottle();
    Turns(ann)->SpinBottle();
    std::vector<float> steps = StepsAt(ann, dt, 100);
    const std::size_t first = 40;  // 0.4 s at 100 frames a second
    ASSERT_LT(steps[first], 1e-3f);
    // Both start together: the step is (D1 + D2 - 2t) * t * speed.
    const float sum = steps[first + 1] / (dt * speed) + 2.0f * dt;
    EXPECT_GT(sum, 2.0f * TurnManager::SHORTEST_SPIN - 1e-3f);
    for (std::size_t k = first; k < steps.size(); ++k) {
        const float t = static_cast<float>(k - first) * dt;
        ASSERT_NEAR(steps[k], (sum - 2.0f * t) * t * speed, 0.05f) << "frame " << (k - first);
    }
}

TEST_F(TurnManagerTest, TheSpinnersPoseReachesThePeersWhoNeverTurnTheBottleThemselves) {
    engine::Device& ann = room.Add("ann");
    engine::Device& bob = room.Add("bob");
    ASSERT_TRUE(room.Join(ann, "Ann_000"));
    ASSERT_TRUE(room.Join(bob, "Bob_000"));
    PartyRoom::PressMode(ann, "party");
    PartyRoom::PressMode(bob, "party");
    // Bob's room stands elsewhere: the pose crosses the network relative to it.
    ExperienceManager::Instance(bob)->ReferenceObject->SetPosition({3.0f, 0.0f, 1.0f});
    ExperienceManager::Instance(bob)->ReferenceObject->SetRotation(
        engine::math::Euler(0.0f, 90.0f, 0.0f));
    Turns(bob)->SpinBottle();
    room.Net.RunSeconds(0.2);
    Turns(ann)->SpinBottle();
    room.Net.RunSeconds(5.0);
    const std::int32_t annPeer = PartyRoom::PeerOf(ann);
    EXPECT_EQ(Turns(ann)->Object().GetComponent<net::NetworkedObject>()->Owner(), annPeer);
    EXPECT_EQ(Turns(bob)->Object().GetComponent<net::NetworkedObject>()->Owner(), annPeer);
    EXPECT_LT(DegreesBetween(RoomRotation(ann), RoomRotation(bob)), 0.01f);
    EXPECT_GT(DegreesBetween(RoomRotation(ann), engine::math::Identity()), 1.0f)
        << "the bottle turned";

    // A peer that does not own it never turns it by itself.
    const engine::Quaternion held = Bottle(bob).Rotation();
    room.Net.RunSeconds(1.0);
    EXPECT_EQ(Bottle(bob).Rotation(), held);
}

TEST_F(TurnManagerTest, TwoPressesAtOnceEndWithOneOwnerAndEveryBottleOnTheWinnersPose) {
    net::LinkConditions slow;
    slow.LatencyMs = 40;
    engine::Device& ann = room.Add("ann", slow);
    engine::Device& bob = room.Add("bob", slow);
    engine::Device& cid = room.Add("cid", slow);
    for (auto [device, name] : {std::pair{&ann, "Ann_000"}, {&bob, "Bob_000"}, {&cid, "Cid_000"}}) {
        ASSERT_TRUE(room.Join(*device, name));
    }
    PartyRoom::PressMode(ann, "party");
    PartyRoom::PressMode(bob, "party");
    Turns(ann)->SpinBottle();
    Turns(bob)->SpinBottle();
    room.Net.RunSeconds(0.6);
    // Mid-spin, the peer that lost the race only follows the winner's stream
    // (ten writes a second): its own routine no longer turns the bottle.
    const std::int32_t winner = Turns(ann)->Object().GetComponent<net::NetworkedObject>()->Owner();
    engine::Device& loser = winner == PartyRoom::PeerOf(ann) ? bob : ann;
    int changes = 0;
    for (int frame = 0; frame < 100; ++frame) {
        const engine::Quaternion before = Bottle(loser).Rotation();
        room.Net.Frame();
        changes += Bottle(loser).Rotation() != before ? 1 : 0;
    }
    EXPECT_LE(changes, 12);
    room.Net.RunSeconds(5.0);
    const std::int32_t owner = Turns(ann)->Object().GetComponent<net::NetworkedObject>()->Owner();
    EXPECT_TRUE(owner == PartyRoom::PeerOf(ann) || owner == PartyRoom::PeerOf(bob));
    for (engine::Device* device : {&bob, &cid}) {
        EXPECT_EQ(Turns(*device)->Object().GetComponent<net::NetworkedObject>()->Owner(), owner);
        EXPECT_LT(DegreesBetween(RoomRotation(*device), RoomRotation(ann)), 0.01f)
            << device->Profile().Name;
    }
}

}  // namespace
}  // namespace vellumbra
