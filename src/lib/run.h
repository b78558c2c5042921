#pragma once

namespace vantrel {

// Starts the program and runs its event loop; returns the exit status.
int run();

}  // namespace vantrel
