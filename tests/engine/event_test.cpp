/*
 * Checks how an Event keeps, runs and drops its handlers: order, duplicates, changes made during a
 * raise, owners that go away, arguments and use from several threads. Listeners are components on
 * a test device that append their label to a shared record when notified, so most checks raise the
 * event and compare the record. A handler is a member function bound to a component, or a lambda
 * with or without an owner; the id returned by Subscribe can remove it later.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "support/test_device.hpp"
#include "vellumbra/engine/event.hpp"

namespace vellumbra::engine {
namespace {

using ::testing::ElementsAre;

class Listener : public Component {
public:
    // Must be set before the first Raise, since Notified dereferences it without a check;
    // MakeListener does so.
    std::vector<std::string>* Record = nullptr;
    std::string Label;
    void Notified() { Record->push_back(Label); }
};

class EventTest : public ::testing::Test {
protected:
    std::vector<std::string> record;
    testing::TestDevice device{"events"};
    // Destroyed before the device, so a destroy hook run at teardown must not touch it; the Owner
    // below goes earlier, with its scene.
    Event<> event;

    Handle<Listener> MakeListener(const std::string& label) {
        auto listener = device->GetWorld().CreateObject(label)->AddComponent<Listener>();
        listener->Record = &record;
        listener->Label = label;
        return listener;
    }
};

TEST_F(EventTest, HandlersRunInSubscriptionOrderAndPairsCountLikeDelegates) {
    auto a = MakeListener("a");
    auto b = MakeListener("b");
    event.Subscribe<&Listener::Notified>(a.Get());
    event.Subscribe<&Listener::Notified>(b.Get());
    event.Subscribe<&Listener::Notified>(a.Get());
    event.Raise();
    EXPECT_THAT(record, ElementsAre("a", "b", "a"));

    record.clear();
    // The entries are a, b, a. The later a is removed, as taking the earlier one would leave b, a.
    event.Unsubscribe<&Listener::Notified>(a.Get());
    event.Raise();
    EXPECT_THAT(record, ElementsAre("a", "b")) << "one unsubscribe removes one entry";

    record.clear();
    event.Unsubscribe<&Listener::Notified>(a.Get());
    // The call before removed the last entry for a, so this one must do nothing.
    event.Unsubscribe<&Listener::Notified>(a.Get());
    event.Raise();
    EXPECT_THAT(record, ElementsAre("b"));
}

TEST_F(EventTest, ChangesDuringARaiseApplyFromTheNextRaise) {
    SubscriptionId second;
    bool changed = false;
    event.Subscribe([&] {
        record.push_back("first");
        // Without this guard each raise would subscribe one more handler.
        if (!changed) {
            changed = true;
            // The id is captured by reference and gets its value below, before the first Raise.
            event.Unsubscribe(second);
            event.Subscribe([&] { record.push_back("added"); });
        }
    });
    second = event.Subscribe([&] { record.push_back("second"); });
    event.Raise();
    EXPECT_THAT(record, ElementsAre("first", "second"));

    record.clear();
    event.Raise();
    EXPECT_THAT(record, ElementsAre("first", "added"));
}

TEST_F(EventTest, HandlerOfARemovedComponentNeverRuns) {
    auto a = MakeListener("a");
    auto b = MakeListener("b");
    event.Subscribe<&Listener::Notified>(a.Get());
    event.Subscribe([&] { record.push_back("owned lambda"); }, b.Get());
    a->Remove();
    b->Object().Destroy();
    // Raised both before and after a frame, so the handlers must fall silent at once and stay so
    // after the frame.
    event.Raise();
    device->StepFrame();
    event.Raise();
    EXPECT_TRUE(record.empty());
}

TEST_F(EventTest, OwnerDestroyedWithItsSceneDropsItsSubscribers) {
    // The owner of a class-level event clears it when it goes, as every
    // owner of such an event does in its destroy hook.
    struct Owner : Component {
        Event<>* Announces = nullptr;
        void OnDestroy() override { Announces->Clear(); }
    };
    auto listener = MakeListener("kept");
    // The listener survives the scene change, so its silence comes from the owner's Clear and not
    // from its own removal.
    listener->Object().KeepAcrossSceneLoads();
    device->Scenes().Register(0, "first", [&](World& world) {
        world.CreateObject("Owner")->AddComponent<Owner>()->Announces = &event;
    });
    device->Scenes().Register(1, "second", [](World&) {});
    device->Scenes().Load(0);
    event.Subscribe<&Listener::Notified>(listener.Get());
    device->Scenes().Load(1);
    event.Raise();
    EXPECT_TRUE(record.empty());
    EXPECT_EQ(event.HandlerCount(), 0u);
}

TEST_F(EventTest, ArgumentsReachEveryHandler) {
    Event<int, const std::string&> withArguments;
    std::vector<std::string> seen;
    withArguments.Subscribe([&](int n, const std::string& s) { seen.push_back(s + std::to_string(n)); });
    withArguments.Subscribe([&](int n, const std::string& s) { seen.push_back(std::to_string(n) + s); });
    withArguments.Raise(4, "x");
    EXPECT_THAT(seen, ElementsAre("x4", "4x"));
}

TEST_F(EventTest, ConcurrentSubscribersAreNeverLost) {
    constexpr int THREADS = 4;
    constexpr int EACH = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < EACH; ++i) {
                SubscriptionId id = event.Subscribe([] {});
                // Each thread drops its 250 odd-numbered entries and keeps 250, so 4 threads leave
                // 1000 handlers, half of the 2000 added.
                if (i % 2 == 1) {
                    event.Unsubscribe(id);
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(event.HandlerCount(), static_cast<std::size_t>(THREADS * EACH / 2));
}

}  // namespace
}  // namespace vellumbra::engine
