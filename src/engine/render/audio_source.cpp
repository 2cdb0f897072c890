/*
 * Derives what a source is putting out from the device clock alone: Play stores a start time, and
 * no position is advanced between calls. PlayedSamples turns the time since then into a count at
 * OUTPUT_RATE, and GetOutputSamples fills a window that ends at that count. If a provider is set,
 * it fills the window instead, whether or not the source is playing.
 */
#include "vellumbra/engine/render/audio_source.hpp"

#include <cmath>

#include "vellumbra/engine/device.hpp"
#include "vellumbra/engine/scene_object.hpp"

namespace vellumbra::engine {

void AudioSource::Play() {
    if (!Clip || Clip->Samples.empty() || Clip->SampleRate <= 0) {
        GetDevice().GetLog().Warning("AudioSource on \"{}\": Play without a clip; nothing plays",
                                     Object().Name());
        _playing = false;
        return;
    }
    _playing = true;
    _startedAt = GetDevice().GetClock().Time();
}

void AudioSource::Stop() {
    _playing = false;
}

std::int64_t AudioSource::PlayedSamples() const {
    if (!_playing) {
        return 0;
    }
    const double elapsed = GetDevice().GetClock().Time() - _startedAt;
    // A hair of slack so that a duration landing exactly on a sample counts it.
    return static_cast<std::int64_t>(std::floor(elapsed * OUTPUT_RATE + 1e-6));
}

// A clip that has run out reports false here although _playing stays set until Stop or a failed
// Play.
bool AudioSource::IsPlaying() const {
    if (!_playing || !Clip) {
        return false;
    }
    if (Loop) {
        return true;
    }
    return static_cast<double>(PlayedSamples()) < Clip->Seconds() * OUTPUT_RATE;
}

// The caller must ensure a clip with samples, since the modulo divides by their count. For a clip
// at half of OUTPUT_RATE, output sample 5 maps to clip sample 2.
float AudioSource::ClipSampleAt(std::int64_t outputIndex) const {
    if (outputIndex < 0) {
        return 0.0f;
    }
    const auto& samples = Clip->Samples;
    const auto count = static_cast<std::int64_t>(samples.size());
    // Nearest clip sample at or before this output sample, for clips recorded
    // at another rate.
    std::int64_t index = Clip->SampleRate == OUTPUT_RATE
                             ? outputIndex
                             : outputIndex * Clip->SampleRate / OUTPUT_RATE;
    if (index >= count) {
        if (!Loop) {
            return 0.0f;
        }
        index %= count;
    }
    return samples[static_cast<std::size_t>(index)] * Volume;
}

void AudioSource::GetOutputSamples(std::span<float> window) const {
    if (_provider) {
        _provider(window);
        return;
    }
    if (!_playing || !Clip || Clip->Samples.empty()) {
        std::fill(window.begin(), window.end(), 0.0f);
        return;
    }
    const std::int64_t end = PlayedSamples();
    const auto size = static_cast<std::int64_t>(window.size());
    for (std::int64_t i = 0; i < size; ++i) {
        // Soon after Play the window reaches back before the start: with end 3 and size 5 the
        // indices run from -2 to 2, and the first two come out silent.
        window[static_cast<std::size_t>(i)] = ClipSampleAt(end - size + i);
    }
}

}  // namespace vellumbra::engine
