/*
 * Checks what subscribers of an observed list hear when single elements are added or removed, and
 * that bulk and positional operations stay silent. Handlers read the list from inside the
 * announcement and record a text, so one comparison covers the element, the order and the state at
 * that moment. Nothing is recorded until a test calls Listen, so earlier changes can be made
 * unheard.
 */
#include "session/observed_list.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vellumbra {
namespace {

using ::testing::ElementsAre;

struct Player {
    int Id;
};

// The list holds references owned elsewhere: here, pointers.
class ObservedListTest : public ::testing::Test {
protected:
    // Declared before the list, so the players it points to are destroyed after it.
    Player ann{1}, bob{2}, cy{3};
    ObservedList<Player*> list;
    std::vector<std::string> events;

    // The handlers read the list when they run, not when they subscribe. Call this once per test:
    // a second call would record each change twice.
    void Listen() {
        list.OnAddition.Subscribe([this](Player* p) {
            // The list is already in its new state: the element is the last one.
            events.push_back("added " + std::to_string(p->Id) + " count " + std::to_string(list.Count()));
        });
        list.OnRemoved.Subscribe([this](Player* p) {
            events.push_back("removed " + std::to_string(p->Id) + (list.Contains(p) ? " still there" : " gone"));
        });
    }
};

TEST_F(ObservedListTest, AddAndRemoveAnnounceAfterChangingTheList) {
    Listen();
    list.Add(&ann);
    list.Add(&bob);
    list.Remove(&ann);
    EXPECT_THAT(events, ElementsAre("added 1 count 1", "added 2 count 2", "removed 1 gone"));
    EXPECT_THAT(list.Items(), ElementsAre(&bob));
}

TEST_F(ObservedListTest, RemovingAnAbsentElementChangesNothingButStillAnnounces) {
    Listen();
    list.Add(&ann);
    // bob was never added, so "gone" here says only that the list does not hold him.
    list.Remove(&bob);
    EXPECT_THAT(events, ElementsAre("added 1 count 1", "removed 2 gone"));
    EXPECT_THAT(list.Items(), ElementsAre(&ann));
}

TEST_F(ObservedListTest, DuplicatesAreStoredTwiceAndRemovedFirstCopyFirst) {
    Listen();
    list.Add(&ann);
    list.Add(&bob);
    list.Add(&ann);
    // The list is ann, bob, ann. Taking the first copy leaves bob, ann, so Contains still finds
    // ann inside the handler; three additions and one removal make four events.
    list.Remove(&ann);
    EXPECT_THAT(list.Items(), ElementsAre(&bob, &ann));
    EXPECT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3], "removed 1 still there");
}

// The caller hands in an element of the list itself, as `list.Remove(list[i])`
// does: the announcement names that element, not what moved into its place.
TEST_F(ObservedListTest, AnElementOfTheListItselfIsAnnouncedAsItWas) {
    struct Case {
        const char* Name;
        void (*Change)(ObservedList<Player*>&);
        std::vector<std::string> Announced;
        std::vector<int> Left;
    };
    const Case cases[] = {
        {"remove the first",
         [](ObservedList<Player*>& l) { l.Remove(l[0]); },
         {"removed 1 gone"},
         {2, 3}},
        {"remove the last",
         [](ObservedList<Player*>& l) { l.Remove(l[2]); },
         {"removed 3 gone"},
         {1, 2}},
        {"add the first again",
         [](ObservedList<Player*>& l) { l.Add(l[0]); },
         {"added 1 count 4"},
         {1, 2, 3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ObservedList<Player*> players;
        std::vector<std::string> announced;
        players.OnAddition.Subscribe([&](Player* p) {
            announced.push_back("added " + std::to_string(p->Id) + " count " +
                                std::to_string(players.Count()));
        });
        players.OnRemoved.Subscribe([&](Player* p) {
            announced.push_back("removed " + std::to_string(p->Id) +
                                (players.Contains(p) ? " still there" : " gone"));
        });
        // AddRange is silent, so announced is still empty before the change. In the first case bob
        // moves into slot 0; reading that slot after the removal would give "removed 2".
        players.AddRange(std::vector<Player*>{&ann, &bob, &cy});
        c.Change(players);
        EXPECT_EQ(announced, c.Announced);
        std::vector<int> left;
        for (Player* p : players) {
            left.push_back(p->Id);
        }
        EXPECT_EQ(left, c.Left);
    }
}

TEST_F(ObservedListTest, LateListenerHearsOnlyLaterChanges) {
    list.Add(&ann);
    Listen();
    list.Add(&bob);
    EXPECT_THAT(events, ElementsAre("added 2 count 2"));
}

TEST_F(ObservedListTest, PlainListOperationsAnnounceNothing) {
    Listen();
    std::vector<Player*> more{&bob, &cy};
    list.AddRange(more);
    // The list goes from bob, cy to ann, bob, cy; RemoveAt(1) then takes bob, which puts cy at
    // index 1.
    list.Insert(0, &ann);
    list.RemoveAt(1);
    EXPECT_THAT(list.Items(), ElementsAre(&ann, &cy));
    EXPECT_EQ(list.IndexOf(&cy), 1);
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_TRUE(events.empty());
}

TEST_F(ObservedListTest, WithoutListenersOnlyTheBuiltInNoOpsRun) {
    EXPECT_EQ(list.OnAddition.HandlerCount(), 1u);
    EXPECT_EQ(list.OnRemoved.HandlerCount(), 1u);
    EXPECT_EQ(list.Changed.HandlerCount(), 1u);
    list.Add(&ann);
    list.Remove(&ann);
    EXPECT_EQ(list.Count(), 0u);
}

TEST_F(ObservedListTest, FailingHandlerStopsLaterHandlersButTheChangeStays) {
    bool laterRan = false;
    // Handlers run in the order they subscribed, so the throw leaves Add before the second one
    // runs. The element was stored before the announcement and stays.
    list.OnAddition.Subscribe([](Player*) { throw std::runtime_error("listener failed"); });
    list.OnAddition.Subscribe([&](Player*) { laterRan = true; });
    EXPECT_THROW(list.Add(&ann), std::runtime_error);
    EXPECT_FALSE(laterRan);
    EXPECT_THAT(list.Items(), ElementsAre(&ann));
}

}  // namespace
}  // namespace vellumbra
