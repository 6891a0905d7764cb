// Lets a layer without sources of its own yet be a library.
