#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vellumbra/net/protocol.hpp>

namespace vellumbra::net {
namespace {

// The fuzz target's saved inputs, replayed on every test run: each either
// decodes to a message that encodes to the same bytes again, or is refused.
TEST(FuzzCorpusTest, SavedInputsDecodeStablyOrAreRefused) {
    std::filesystem::path corpus =
        std::filesystem::path(VELLUMBRA_SOURCE_DIR) / "bench/net_fuzz_corpus";
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    int decoded = 0;
    int refused = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream file(entry.path(), std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
        auto client = DecodeClientMessage(bytes);
        auto server = DecodeServerMessage(bytes);
        if (client.IsOk()) {
            EXPECT_EQ(Encode(client.Value()), bytes) << entry.path();
        }
        if (server.IsOk()) {
            EXPECT_EQ(Encode(server.Value()), bytes) << entry.path();
        }
        (client.IsOk() || server.IsOk() ? decoded : refused) += 1;
    }
    EXPECT_GT(decoded, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace vellumbra::net
