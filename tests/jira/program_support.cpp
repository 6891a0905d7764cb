// zelvo-headless as a child process and the mail reader's test store: the
// start-up tests' and the mail reader's helpers, built into this area's tests too.
#include "mailread/maildir_fixture_support.cpp"
#include "startup/startup_support.cpp"
