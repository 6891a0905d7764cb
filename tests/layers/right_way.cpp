// Compiled by the layer check against a layer's own include root: a header of
// a layer it may use must be found, or the check proves nothing.
#include ZELVO_ALLOWED_HEADER

int main() { }
