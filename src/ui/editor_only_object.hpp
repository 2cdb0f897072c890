#pragma once

#include "platform/engine.hpp"

namespace vellumbra {

// Marks an object that exists only in the development editor (the desktop
// client's --dev): anywhere else the object destroys itself, with everything
// below it, when the component is created, so it is gone before its first
// frame.
class EditorOnlyObject : public engine::Component {
protected:
    void OnCreate() override;
};

}  // namespace vellumbra
