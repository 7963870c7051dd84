// A shared object that is no extension: it exports neither interface.
extern "C" int NotAnExtension() { return 0; }
