/*
 * Lets a rotation drag begin only if CanStartRoomGesture accepts its start position.
 */
#include "objects/xr_rotation_interactable.hpp"

#include "ar/ar_placement_interactables.hpp"

namespace vellumbra {

bool XRRotationInteractable::CanStartManipulation(const xr::Gesture& gesture) {
    return CanStartRoomGesture(GetDevice(), gesture.StartPosition);
}

}  // namespace vellumbra
