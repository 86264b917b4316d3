#include "platform/thread_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace miravo::platform {

bool RaiseCurrentThreadPriority(ThreadPriority priority) {
  if (priority == ThreadPriority::kTimeCritical) {
    // A low real-time priority is enough to beat ordinary work; it needs
    // CAP_SYS_NICE or an RLIMIT_RTPRIO grant (as audio users often have).
    sched_param param{};
    param.sched_priority = 5;
    if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0) return true;
  }
  // Otherwise a better nice value for this thread alone, where RLIMIT_NICE allows.
  const int nice = priority == ThreadPriority::kTimeCritical ? -11 : -5;
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  return setpriority(PRIO_PROCESS, tid, nice) == 0;
}

}  // namespace miravo::platform
