#pragma once

// What the room benchmarks share: a server that lets one peer stand in for
// many, and the loops that time one observer's state stream.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/engine.hpp"
#include "platform/room.hpp"
#include "vellumbra/net/transport/local_network.hpp"

namespace vellumbra::bench {

// The server's message and byte budgets raised: one peer stands in for many,
// and at 100 writes a second its streams alone would exceed one peer's
// allowance (the server would disconnect it).
inline net::ServerSettings GenerousServerSettings() {
    net::ServerSettings settings;
    settings.MessagesPerSecond = 1e6;
    settings.MessageBurst = 1e6;
    settings.BytesPerSecond = 1e9;
    return settings;
}

// Two devices in one room over the in-process network, stepped together: the
// first creates the room (the master, controlling the scene's unowned
// objects), the second joins; both then load scene 1 and run `settleFrames`.
struct TwoDeviceRoom {
    net::LocalNetwork Network{GenerousServerSettings()};
    std::unique_ptr<engine::Device> Controller;
    std::unique_ptr<engine::Device> Receiver;
    double FrameSeconds;

    TwoDeviceRoom(std::unique_ptr<engine::Device> controller,
                  std::unique_ptr<engine::Device> receiver, std::uint32_t sendRateHz,
                  double frameSeconds, int settleFrames)
        : Controller(std::move(controller)),
          Receiver(std::move(receiver)),
          FrameSeconds(frameSeconds) {
        net::ClientSettings settings;
        settings.SendRateHz = sendRateHz;
        for (engine::Device* device : {Controller.get(), Receiver.get()}) {
            device->Service<net::RoomService>().Configure(settings, Network.CreateLink());
            (void)device->Service<net::RoomService>().Connect();
        }
        Until([&] { return Client(*Controller).IsConnected() && Client(*Receiver).IsConnected(); });
        (void)Client(*Controller).CreateRoom("bench", net::RoomOptions{});
        Until([&] { return Client(*Controller).IsInRoom(); });
        (void)Client(*Receiver).JoinRoom("bench");
        Until([&] { return Client(*Receiver).IsInRoom(); });
        for (engine::Device* device : {Controller.get(), Receiver.get()}) {
            device->Service<net::RoomService>().LoadScene(1);
        }
        for (int i = 0; i < settleFrames; ++i) {
            Frame();
        }
    }

    static net::RoomClient& Client(engine::Device& device) {
        return device.Service<net::RoomService>().Client();
    }

    void StepNetwork() { Network.Step(Controller->Service<net::RoomService>().NowMs()); }
    void Frame() {
        Controller->StepFrame(FrameSeconds);
        Receiver->StepFrame(FrameSeconds);
        StepNetwork();
    }
    template <class F>
    void Until(F done) {
        for (int i = 0; i < 1000 && !done(); ++i) {
            Frame();
        }
    }
};

// Times `observer` writing its stream update into a reused array; returns the
// values of the last update.
template <class Observer>
net::ValueArray TimeStreamWrite(benchmark::State& state, Observer& observer,
                                std::size_t expectedValues) {
    net::ValueArray values;
    values.reserve(expectedValues);
    for (auto _ : state) {
        values.clear();
        net::StreamWriter writer(values);
        observer.OnWriteStream(writer);
        benchmark::DoNotOptimize(values.data());
    }
    return values;
}

// Times `observer` reading back an update it wrote itself; `applied` returns
// what the read changed, so that the read is not optimised away.
template <class Observer, class Applied>
void TimeStreamRead(benchmark::State& state, Observer& observer, Applied applied) {
    net::ValueArray values;
    net::StreamWriter writer(values);
    observer.OnWriteStream(writer);
    for (auto _ : state) {
        net::StreamReader reader(values, 2);
        observer.OnReadStream(reader);
        benchmark::DoNotOptimize(applied());
    }
}

}  // namespace vellumbra::bench
