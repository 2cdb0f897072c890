#include "app/audio/sdl_audio.hpp"

#include <SDL.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/voice.hpp"

namespace vellumbra::app {

namespace {

// Samples SDL asks for at a time: 10 ms.
constexpr int DEVICE_BUFFER = 480;
// The output keeps this much queued ahead of SDL's thread: enough to ride out
// a slow frame at 60 frames a second without adding much delay.
constexpr std::size_t OUTPUT_AHEAD = 3 * voice::VOICE_FRAME_SAMPLES;
// A second of audio either way: the ring never fills in normal running.
constexpr std::size_t RING_SAMPLES = 48000;

SDL_AudioSpec VoiceSpec(SDL_AudioCallback callback, void* user) {
    SDL_AudioSpec spec{};
    spec.freq = voice::VOICE_SAMPLE_RATE;
    spec.format = AUDIO_F32SYS;
    spec.channels = 1;
    spec.samples = DEVICE_BUFFER;
    spec.callback = callback;
    spec.userdata = user;
    return spec;
}

// The speakers. SDL's thread only reads the ring: no allocation and no lock
// in its callback; a ring that runs dry plays silence.
class SdlAudioOutput : public voice::AudioOutput {
public:
    SdlAudioOutput() : _ring(RING_SAMPLES) {}
    ~SdlAudioOutput() override {
        if (_device != 0) {
            SDL_CloseAudioDevice(_device);
        }
    }

    bool Open(std::string& error) {
        SDL_AudioSpec want = VoiceSpec(&SdlAudioOutput::Callback, this);
        SDL_AudioSpec have{};
        _device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (_device == 0) {
            error = SDL_GetError();
            return false;
        }
        _name = SDL_GetCurrentAudioDriver() != nullptr ? SDL_GetCurrentAudioDriver() : "audio";
        SDL_PauseAudioDevice(_device, 0);
        return true;
    }

    int FramesWanted(double) override {
        const std::size_t queued = _ring.Available();
        return queued >= OUTPUT_AHEAD
                   ? 0
                   : static_cast<int>((OUTPUT_AHEAD - queued + voice::VOICE_FRAME_SAMPLES - 1) /
                                      voice::VOICE_FRAME_SAMPLES);
    }
    void Write(std::span<const float> frame) override { _ring.Write(frame); }
    std::string Name() const override { return "the " + _name + " output"; }

private:
    static void Callback(void* user, Uint8* stream, int bytes) {
        auto* self = static_cast<SdlAudioOutput*>(user);
        std::span<float> out(reinterpret_cast<float*>(stream),
                             static_cast<std::size_t>(bytes) / sizeof(float));
        const std::size_t read = self->_ring.Read(out);
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(read), out.end(), 0.0f);
    }

    voice::AudioRing _ring;
    SDL_AudioDeviceID _device = 0;
    std::string _name;
};

// The microphone. SDL's thread only writes the ring; what does not fit (the
// main thread stalled for a second) is dropped.
class SdlMicrophone : public voice::Microphone {
public:
    SdlMicrophone() : _ring(RING_SAMPLES) {}
    ~SdlMicrophone() override {
        if (_device != 0) {
            SDL_CloseAudioDevice(_device);
        }
    }

    bool Open(std::string& error) {
        SDL_AudioSpec want = VoiceSpec(&SdlMicrophone::Callback, this);
        SDL_AudioSpec have{};
        _device = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
        if (_device == 0) {
            error = SDL_GetError();
            return false;
        }
        SDL_PauseAudioDevice(_device, 0);
        return true;
    }

    bool ReadFrame(double, std::span<float> frame) override {
        if (_ring.Available() < frame.size()) {
            return false;
        }
        _ring.Read(frame);
        return true;
    }
    std::string Name() const override { return "the default microphone"; }

private:
    static void Callback(void* user, Uint8* stream, int bytes) {
        auto* self = static_cast<SdlMicrophone*>(user);
        self->_ring.Write(std::span<const float>(reinterpret_cast<const float*>(stream),
                                                 static_cast<std::size_t>(bytes) / sizeof(float)));
    }

    voice::AudioRing _ring;
    SDL_AudioDeviceID _device = 0;
};

}  // namespace

void OpenSdlAudio(engine::Device& device, bool openMicrophone) {
    voice::VoiceService& voice = device.Service<voice::VoiceService>();
    const bool initialised = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    const char* driver = initialised ? SDL_GetCurrentAudioDriver() : nullptr;
    // SDL's dummy driver opens devices that play and record nothing: to the
    // user that is no device.
    if (!initialised || driver == nullptr || std::string(driver) == "dummy") {
        const std::string error =
            initialised ? "the dummy audio driver has no device" : SDL_GetError();
        device.GetLog().Warning("Voice: no audio output ({}); voices play into no output", error);
        if (openMicrophone) {
            device.GetLog().Warning("Voice: no microphone ({}); nothing is captured", error);
            voice.SetMicrophone(nullptr);
        }
        return;
    }
    std::string error;
    auto output = std::make_unique<SdlAudioOutput>();
    if (output->Open(error)) {
        device.GetLog().Info("Voice: playing through {}", output->Name());
        voice.SetOutput(std::move(output));
    } else {
        device.GetLog().Warning("Voice: no audio output ({}); voices play into no output", error);
    }
    if (!openMicrophone) {
        return;
    }
    auto microphone = std::make_unique<SdlMicrophone>();
    if (microphone->Open(error)) {
        device.GetLog().Info("Voice: the microphone is {}", microphone->Name());
        voice.SetMicrophone(std::move(microphone));
    } else {
        device.GetLog().Warning("Voice: no microphone ({}); nothing is captured", error);
        voice.SetMicrophone(nullptr);
    }
}

}  // namespace vellumbra::app
