#pragma once

#include <deque>
#include <string>

#include "platform/engine.hpp"

namespace vellumbra {

// Short notices that tell the user an action took effect ("Bob joined",
// "Screenshot saved: ..."): each shows for SHOW_SECONDS on a label and then
// fades out over FADE_SECONDS of game time; notices posted meanwhile wait
// their turn, at most MAX_WAITING of them (the oldest waiting one is dropped).
// The first panel of a device is its Instance; without one, posts go nowhere.
class NoticePanel : public engine::Component {
public:
    static constexpr double SHOW_SECONDS = 3.0;
    static constexpr double FADE_SECONDS = 0.5;
    static constexpr std::size_t MAX_WAITING = 4;

    struct Shared {
        engine::Handle<NoticePanel> Instance;
    };
    static engine::Handle<NoticePanel> Instance(engine::Device& device) {
        return device.State<Shared>().Instance;
    }
    // Shows `text` on the device's panel for `seconds` before it fades, after
    // the ones already waiting.
    static void Post(engine::Device& device, std::string text, double seconds = SHOW_SECONDS);

    // Scene settings: the label the notice is written on and the group that
    // fades it.
    engine::Handle<engine::Label> _label;
    engine::Handle<engine::OpacityGroup> _group;

    void Show(std::string text, double seconds = SHOW_SECONDS);
    // The notice on screen; empty when none is.
    const std::string& CurrentText() const { return _current; }

protected:
    void OnCreate() override;
    void OnUpdate() override;
    void OnDestroy() override;

private:
    void Present();

    struct Notice {
        std::string Text;
        double Seconds = SHOW_SECONDS;
    };

    std::string _current;
    double _currentSeconds = SHOW_SECONDS;
    std::deque<Notice> _waiting;
    double _shownSeconds = 0.0;
};

}  // namespace vellumbra
