// The application: one instance per user, the hand-over of a second start's
// command line, the settings, and the main window for the life of the process.
#pragma once

#include <string>

namespace miravo::app {

// The name that marks a running instance (the lock and socket in the user's
// runtime folder).
inline constexpr char kInstanceName[] = "Brisalt";

class CVeluneApp {
 public:
  // Runs the whole program; returns the process's exit code.
  int Run(int argc, char** argv);
};

}  // namespace miravo::app
