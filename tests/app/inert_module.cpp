// A module that a folder of page extensions may hold beside ours: the web process loads it and
// finds nothing in it to start.
extern "C" int tavrena_inert_module() { return 0; }
