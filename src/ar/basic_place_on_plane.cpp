#include "ar/basic_place_on_plane.hpp"
