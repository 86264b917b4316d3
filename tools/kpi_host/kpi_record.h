// The record a kpi plug-in's "kmp_GetTestModule" returns, as the plug-in
// host reads it and as our test plug-ins write it. The members are laid out
// by the compiler for the host's own architecture: on x86-64 the calls sit
// at byte offsets 40 (initialise) … 88 (set position); a 32-bit Windows
// build gets the 32-bit layout its plug-ins were built with, and their
// calling convention (stdcall).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define MIRAVO_KPI_CALL __stdcall
#else
#define MIRAVO_KPI_CALL
#endif

namespace miravo::kpi {

struct Record {
  uint32_t version;
  uint32_t pluginVersion;
  const char* copyright;
  const char* description;
  // The extensions the plug-in plays (".mdx", …), ended by a null pointer.
  const char* const* extensions;
  uint32_t reentrant;
  void(MIRAVO_KPI_CALL* initialise)();
  void(MIRAVO_KPI_CALL* finalise)();
  // (file name in the system's code page, eight 32-bit sound fields) -> handle, null on failure
  void*(MIRAVO_KPI_CALL* open)(const char* name, uint32_t* info);
  void* openFromBuffer;  // never called
  void(MIRAVO_KPI_CALL* close)(void* handle);
  // -> bytes written, 0 at the end
  uint32_t(MIRAVO_KPI_CALL* render)(void* handle, uint8_t* buffer, uint32_t bytes);
  uint32_t(MIRAVO_KPI_CALL* setPosition)(void* handle, uint32_t milliseconds);
};

#if UINTPTR_MAX == UINT64_MAX
static_assert(offsetof(Record, extensions) == 24 && offsetof(Record, initialise) == 40 &&
              offsetof(Record, finalise) == 48 && offsetof(Record, open) == 56 && offsetof(Record, close) == 72 &&
              offsetof(Record, render) == 80 && offsetof(Record, setPosition) == 88);
#endif

}  // namespace miravo::kpi
