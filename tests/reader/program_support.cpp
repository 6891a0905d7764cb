// zelvo-headless as a child process and the mail reader's test store, for the
// reader's end-to-end tests.
#include "mailread/maildir_fixture_support.cpp"
#include "startup/startup_support.cpp"
