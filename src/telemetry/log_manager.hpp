#pragma once

#include <string>

#include "platform/engine.hpp"

namespace vellumbra {

// The usage log of the room scene: posts one record per notable moment of a
// stay (joining, mode changes, leaving) to the operator's web form endpoint.
// Nothing is posted in PC mode.
class LogManager : public engine::Component {
public:
    struct Shared {
        engine::Handle<LogManager> Instance;
    };
    static engine::Handle<LogManager> Instance(engine::Device& device) {
        return device.State<Shared>().Instance;
    }

    // Posts an event record carrying `message`.
    void SendLog(const std::string& message);
};

}  // namespace vellumbra
