// zelvo-headless as a child process: the start-up tests' helpers, built into
// this area's tests too.
#include "startup/startup_support.cpp"
