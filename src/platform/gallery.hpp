#pragma once

// The gallery as features see it: the picker that chooses an image file, the
// cropper view, and loading a picked PNG or JPEG within a size.

#include "vellumbra/media/cropper.hpp"
#include "vellumbra/media/gallery_picker.hpp"
#include "vellumbra/media/image_file.hpp"
