// GStreamer, GLib and fontconfig keep process-lifetime allocations (plugin
// registry, type registrations, font caches) that LeakSanitizer reports at
// exit; they are not ours to free.
#ifdef ORVAN_SANITIZE
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgstreamer-1.0.so\n"
         "leak:libgstbase-1.0.so\n"
         "leak:libgstapp-1.0.so\n"
         "leak:libgstvideo-1.0.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libfontconfig.so\n";
}
#endif
