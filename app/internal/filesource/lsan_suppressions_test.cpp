// The thumbnail tests run libmpv, which with the libraries it loads keeps
// process-lifetime allocations that LeakSanitizer reports at exit; they are not
// ours to free.
#ifdef ORVAN_SANITIZE
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libmpv.so\n"
         "leak:libfontconfig.so\n"
         "leak:libX11.so\n"
         "leak:libavcodec.so\n"
         "leak:libavformat.so\n"
         "leak:libavutil.so\n"
         "leak:libGLX_mesa.so\n"
         "leak:libEGL_mesa.so\n"
         "leak:libdbus-1.so\n";
}
#endif
