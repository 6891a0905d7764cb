// The hub's test fixture (an application with the shared state, a hub and a
// clock the test moves), built into this area's tests too.
#include "hub/hub_support.cpp"
