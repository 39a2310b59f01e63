// The connect tests open real SMB shares: libsmbclient keeps process-wide
// talloc state that it never frees.
#ifdef ORVAN_SANITIZE
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libtalloc.so\n"
         "leak:libsmbclient.so\n"
         "leak:libsmbconf.so\n";
}
#endif
