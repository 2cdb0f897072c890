#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "net_fuzz_targets.hpp"

namespace {

struct FuzzTarget {
    const char* Corpus;
    int (*Run)(const std::uint8_t*, std::size_t);
};

void PrintTo(const FuzzTarget& target, std::ostream* out) {
    *out << target.Corpus;
}

class FuzzTargetCorpusTest : public ::testing::TestWithParam<FuzzTarget> {};

// Every saved input of the target, replayed on every test run through the
// target itself: it traps on a broken invariant, and the sanitizer build
// reports what it touches wrongly.
TEST_P(FuzzTargetCorpusTest, SavedInputsKeepTheInvariants) {
    std::filesystem::path corpus =
        std::filesystem::path(VELLUMBRA_FUZZ_CORPORA) / GetParam().Corpus;
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream file(entry.path(), std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
        EXPECT_EQ(GetParam().Run(bytes.data(), bytes.size()), 0) << entry.path();
        ++replayed;
    }
    // Seeded by hand, then grown by fuzzing: never an empty folder.
    EXPECT_GE(replayed, 5);
}

INSTANTIATE_TEST_SUITE_P(RoomService, FuzzTargetCorpusTest,
                         ::testing::Values(FuzzTarget{"net_enet_datagram_corpus", FuzzEnetDatagram},
                                           FuzzTarget{"net_connect_cookie_corpus",
                                                      FuzzConnectCookie},
                                           FuzzTarget{"net_room_session_corpus", FuzzRoomSession}),
                         [](const auto& info) {
                             std::string name = info.param.Corpus;
                             return name.substr(4, name.size() - 4 - 7);
                         });

}  // namespace
