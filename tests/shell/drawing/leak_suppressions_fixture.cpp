// Fontconfig, Pango and GLib keep process-wide caches (font sets, type
// registrations) that live until exit; the leak checker is told not to
// report them for the drawing tests.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libpangocairo-1.0.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libcairo.so\n"
         "leak:libharfbuzz.so\n";
}
