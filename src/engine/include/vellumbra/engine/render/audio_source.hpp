#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "vellumbra/engine/component.hpp"

namespace vellumbra::engine {

// Sound to play: the samples of channel 0, from -1 to 1.
struct AudioClip {
    static constexpr int DEFAULT_SAMPLE_RATE = 48000;

    std::string Name;
    std::vector<float> Samples;
    int SampleRate = DEFAULT_SAMPLE_RATE;  // samples per second

    double Seconds() const {
        return SampleRate > 0 ? static_cast<double>(Samples.size()) / SampleRate : 0.0;
    }
};

// Plays a clip on its object. A headless device plays it against game time at
// OUTPUT_RATE samples per second, which is what GetOutputSamples reads; the app
// (or the voice playback) may install an output provider that answers with the
// real output instead. Switching the source off or deactivating its object
// stops it.
class AudioSource : public Component {
public:
    static constexpr int OUTPUT_RATE = 48000;

    // Fills the window with the latest output samples of channel 0, oldest
    // first, ending with the newest.
    using OutputProvider = std::function<void(std::span<float> window)>;

    std::shared_ptr<const AudioClip> Clip;
    float Volume = 1.0f;  // multiplies the output, 0 to 1
    bool Loop = false;

    // Starts the clip from its beginning (again, when it is playing). Without a
    // clip it logs a warning and nothing plays.
    void Play();
    void Stop();
    // True from Play until Stop or, unless looping, the end of the clip.
    bool IsPlaying() const;
    // Output samples played since Play (0 when stopped).
    std::int64_t PlayedSamples() const;

    // The latest window.size() samples of channel 0 the source has output, the
    // newest last; before the clip started, after it ended and while stopped
    // the output is silence (0).
    void GetOutputSamples(std::span<float> window) const;
    void SetOutputProvider(OutputProvider provider) { _provider = std::move(provider); }

protected:
    void OnDisable() override { Stop(); }

private:
    float ClipSampleAt(std::int64_t outputIndex) const;

    bool _playing = false;
    double _startedAt = 0.0;  // game seconds
    OutputProvider _provider;
};

}  // namespace vellumbra::engine
