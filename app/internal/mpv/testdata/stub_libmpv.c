/* A stand-in library with libmpv's symbol names, for the loader tests. */
#include <stddef.h>
#include <stdint.h>

/* Default visibility keeps these symbols in the dynamic table, where dlsym can find them, even in
   a build with -fvisibility=hidden. */
#define EXPORT __attribute__((visibility("default")))

/* Major number in the upper 16 bits, minor in the lower: (2 << 16) | 3 = 131075, which reads as
   2.3. */
EXPORT unsigned long mpv_client_api_version(void) { return (2UL << 16) | 3UL; }
EXPORT const char* mpv_error_string(int e) { (void)e; return "stub"; }
EXPORT void mpv_free(void* p) { (void)p; }
/* NULL is how libmpv reports a failed create, so a caller that checks it stops here and has no
   handle to pass on. */
EXPORT void* mpv_create(void) { return NULL; }
/* Negative codes mean failure in libmpv, so a caller testing rc < 0 takes its error path. */
EXPORT int mpv_initialize(void* h) { (void)h; return -1; }
EXPORT void mpv_terminate_destroy(void* h) { (void)h; }
EXPORT int mpv_set_option_string(void* h, const char* n, const char* v) { (void)h; (void)n; (void)v; return -1; }
EXPORT int mpv_set_option(void* h, const char* n, int f, void* d) { (void)h; (void)n; (void)f; (void)d; return -1; }
EXPORT int mpv_command(void* h, const char** a) { (void)h; (void)a; return -1; }
EXPORT int mpv_command_async(void* h, uint64_t r, const char** a) { (void)h; (void)r; (void)a; return -1; }
EXPORT int mpv_set_property_string(void* h, const char* n, const char* v) { (void)h; (void)n; (void)v; return -1; }
EXPORT int mpv_set_property(void* h, const char* n, int f, void* d) { (void)h; (void)n; (void)f; (void)d; return -1; }
EXPORT int mpv_set_property_async(void* h, uint64_t r, const char* n, int f, void* d) { (void)h; (void)r; (void)n; (void)f; (void)d; return -1; }
EXPORT char* mpv_get_property_string(void* h, const char* n) { (void)h; (void)n; return NULL; }
EXPORT int mpv_get_property(void* h, const char* n, int f, void* d) { (void)h; (void)n; (void)f; (void)d; return -1; }
EXPORT int mpv_get_property_async(void* h, uint64_t u, const char* n, int f) { (void)h; (void)u; (void)n; (void)f; return -1; }
EXPORT int mpv_observe_property(void* h, uint64_t r, const char* n, int f) { (void)h; (void)r; (void)n; (void)f; return -1; }
EXPORT int mpv_request_log_messages(void* h, const char* l) { (void)h; (void)l; return -1; }
/* Returns at once whatever |t| says, and with NULL instead of an MPV_EVENT_NONE event, so a loop
   must test the pointer before it reads event_id. */
EXPORT void* mpv_wait_event(void* h, double t) { (void)h; (void)t; return NULL; }
#ifndef STUB_NO_WAKEUP
/* Defining STUB_NO_WAKEUP leaves the symbol out of the library, so looking it up fails. */
EXPORT void mpv_wakeup(void* h) { (void)h; }
#endif
#ifndef STUB_NO_RENDER
/* The render functions come and go together with STUB_NO_RENDER. |c| is not written, so the
   caller's context pointer keeps its value. */
EXPORT int mpv_render_context_create(void** c, void* h, void* p) { (void)c; (void)h; (void)p; return -1; }
EXPORT void mpv_render_context_set_update_callback(void* c, void* f, void* d) { (void)c; (void)f; (void)d; }
/* No bit is set, so MPV_RENDER_UPDATE_FRAME is never reported. */
EXPORT uint64_t mpv_render_context_update(void* c) { (void)c; return 0; }
EXPORT int mpv_render_context_render(void* c, void* p) { (void)c; (void)p; return -1; }
EXPORT void mpv_render_context_report_swap(void* c) { (void)c; }
EXPORT void mpv_render_context_free(void* c) { (void)c; }
#endif
