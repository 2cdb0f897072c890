#pragma once

#include <string>
#include <vellumbra/net/server/server_metrics.hpp>

#include "server/admin/admin_board.hpp"

namespace vellumbra::admin {

// CPU time and memory of this process, as the kernel reports them.
struct ProcessUsage {
    double CpuSeconds = 0.0;
    std::uint64_t ResidentBytes = 0;
    // Since the admin listener started; the caller fills it in.
    double UptimeSeconds = 0.0;
};
ProcessUsage ReadProcessUsage();

// The metrics in the Prometheus text exposition format 0.0.4: counters from
// metrics, gauges from the view (null: before the first pass, gauges 0).
std::string FormatMetrics(const net::ServerMetrics& metrics, const AdminView* view,
                          const ProcessUsage& process);

}  // namespace vellumbra::admin
