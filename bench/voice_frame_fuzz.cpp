// libFuzzer target for the voice frames a peer sends: the header parser, then
// one jitter buffer and decoder that every input goes through in turn, as one
// faulty sender's stream would. Built with clang as a fuzzer; with other
// compilers net_fuzz_replay_main.cpp replays saved inputs. The saved inputs
// in bench/voice_fuzz_corpus run through it in voice_tests on every test run.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vellumbra/voice/jitter_buffer.hpp>
#include <vellumbra/voice/voice_frame.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vellumbra::voice;
    static JitterBuffer buffer(VoiceDecoder::Create().Value());
    static double now = 0.0;
    auto frame = ReadVoiceFrame(std::span<const std::uint8_t>(data, size));
    if (frame.IsOk()) {
        buffer.Push(frame->Header.Sequence, frame->Header.Timestamp, frame->Payload, now);
    }
    std::array<float, VOICE_FRAME_SAMPLES> out{};
    buffer.Pull(now, out);
    now += VOICE_FRAME_MS / 1000.0;
    if (buffer.HeldFrames() > JitterBuffer::CAPACITY) {
        __builtin_trap();
    }
    return 0;
}
