// Scheduling priority for threads that must not miss their deadline.
#pragma once

namespace miravo::platform {

enum class ThreadPriority { kAboveNormal, kTimeCritical };

// Raises the calling thread's priority as far as the system allows. Returns
// false (and leaves the thread as it was) when no raise is permitted.
bool RaiseCurrentThreadPriority(ThreadPriority priority);

}  // namespace miravo::platform
