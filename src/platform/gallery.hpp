#pragma once

// The gallery as features see it: the picker that chooses an image file, the
// cropper view, loading a picked PNG or JPEG within a size, and saving images
// into albums.

#include "vellumbra/media/cropper.hpp"
#include "vellumbra/media/gallery_picker.hpp"
#include "vellumbra/media/gallery_saver.hpp"
#include "vellumbra/media/image_file.hpp"
#include "vellumbra/media/jpeg_encoder.hpp"
