// GTK, GLib, Pango and fontconfig keep process-lifetime allocations (type
// registrations, caches, the display connection) that LeakSanitizer reports at
// exit; they are not ours to free.
#ifdef ORVAN_SANITIZE
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libpangocairo-1.0.so\n"
         "leak:libfontconfig.so\n"
         "leak:libcairo.so\n"
         "leak:libX11.so\n"
         "leak:libgdk_pixbuf-2.0.so\n"
         "leak:librsvg-2.so\n";
}
#endif
