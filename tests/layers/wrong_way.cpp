// Compiled by the layer check against a layer's own include root: a header of
// a layer above it, or of a feature it was not given, must not be found.
#include ZELVO_FORBIDDEN_HEADER

int main() { }
