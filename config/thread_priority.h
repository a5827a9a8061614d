#pragma once

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velmora::settings {

/// How far below the window's thread the workers that only crunch run (a nice value:
/// under load the window's thread gets about ten times their share of a core).
inline constexpr int kWorkerNice = 10;

/// Puts the calling thread below the window's thread. Linux gives each thread its own
/// nice value; a failure leaves the thread as it was, which only costs smoothness.
inline void RunBelowTheWindow() { setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kWorkerNice); }

} // namespace velmora::settings
