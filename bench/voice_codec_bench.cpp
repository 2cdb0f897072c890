// CPU of one voice stream: a 20 ms frame of speech-like sound encoded and
// decoded, as every speaker's sender and each of its listeners do 50 times a
// second. The "streams_per_core" counter is how many such streams one core
// carries; a stream's share of a core is its inverse.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vellumbra/voice/tone_generator.hpp>
#include <vellumbra/voice/voice_codec.hpp>

namespace {

using namespace vellumbra::voice;

void BM_EncodeAndDecodeOneFrame(benchmark::State& state) {
    auto encoder = VoiceEncoder::Create().Value();
    auto decoder = VoiceDecoder::Create().Value();
    // Two tones a fifth apart, so the encoder has more than a sine to code.
    ToneGenerator low(220.0f, 0.3f, VOICE_SAMPLE_RATE), high(330.0f, 0.2f, VOICE_SAMPLE_RATE);
    std::array<float, VOICE_FRAME_SAMPLES> in{}, extra{}, out{};
    for (auto _ : state) {
        low.Fill(in);
        high.Fill(extra);
        for (std::size_t i = 0; i < in.size(); ++i) {
            in[i] += extra[i];
        }
        auto packet = encoder->Encode(in);
        benchmark::DoNotOptimize(decoder->Decode(packet.Value(), out));
        benchmark::ClobberMemory();
    }
    // Streams one core carries: frames a second of CPU over the 50 a stream
    // needs. One stream's share of a core is its inverse.
    state.counters["streams_per_core"] = benchmark::Counter(
        static_cast<double>(state.iterations()) / 50.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodeAndDecodeOneFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
