#pragma once

namespace vellumbra::admin {

// The dashboard: one HTML page with its style and script, fetching nothing
// from elsewhere. It polls /api/rooms, /metrics and /api/usage every 2 s.
const char* DashboardPage();

}  // namespace vellumbra::admin
