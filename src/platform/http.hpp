#pragma once

// The HTTP client as features see it: URL-encoded form posts to the operator's
// endpoint that never block the frame and outlive the scene that sent them.

#include "vellumbra/media/http_poster.hpp"

namespace vellumbra {
using media::FormField;
using media::HttpAnswer;
using media::HttpPoster;
using media::HttpPosterSettings;
}  // namespace vellumbra
