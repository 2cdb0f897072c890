#pragma once

// Runtime permissions as features see them: ask for a permission, test it,
// and hear the answer later.

#include "vellumbra/media/permissions.hpp"
