// The connect tests open real SMB shares: libsmbclient keeps process-wide
// talloc state that it never frees. The system-engine openings run GStreamer,
// whose plugin registry and GLib type registrations live for the process
// (their stacks end inside GLib's allocator, so the library is what names them).
#ifdef ORVAN_SANITIZE
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libtalloc.so\n"
         "leak:libsmbclient.so\n"
         "leak:libsmbconf.so\n"
         "leak:libgstreamer-1.0.so\n"
         "leak:libgstbase-1.0.so\n"
         "leak:libgstapp-1.0.so\n"
         "leak:libgstvideo-1.0.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n";
}
#endif
