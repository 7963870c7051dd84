// Fontconfig, Pango and GLib keep process-wide caches (font sets, type
// registrations) that live until exit, as does GIO (the file monitors and
// settings writers a file chooser starts), and tearing them down by hand
// (cairo's debug reset, FcFini) aborts while any font is still referenced.
// The leak checker of sanitizer builds is told not to report them; every
// program and test that draws text links this file (it is not part of the
// drawing library, whose members are linked only when referenced).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libpangocairo-1.0.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libcairo.so\n"
         "leak:libharfbuzz.so\n";
}

// Without the list of suppressions used, which would join the program's
// own error output.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
