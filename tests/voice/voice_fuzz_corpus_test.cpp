#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include <vellumbra/voice/voice_frame.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace vellumbra::voice {
namespace {

// The voice fuzz target's saved inputs, replayed on every test run through
// the target itself (header parser, one jitter buffer and decoder; it traps
// if the buffer ever holds more than its capacity): each input either parses
// to a frame that writes back to the same bytes, or is refused.
TEST(VoiceFuzzCorpusTest, SavedInputsParseStablyOrAreRefusedAndRunThroughTheTarget) {
    std::filesystem::path corpus = VELLUMBRA_VOICE_FUZZ_CORPUS;
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    int parsed = 0;
    int refused = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream file(entry.path(), std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
        auto frame = ReadVoiceFrame(bytes);
        if (frame.IsOk()) {
            EXPECT_EQ(WriteVoiceFrame(frame->Header, frame->Payload), bytes) << entry.path();
        }
        (frame.IsOk() ? parsed : refused) += 1;
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0) << entry.path();
    }
    EXPECT_GT(parsed, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace vellumbra::voice
