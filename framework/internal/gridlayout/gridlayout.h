// The grid layout engine's entry point for the style package: making a track list
// calls Link, which installs grid layout in the UI through a process-wide hook.
// The style package depends on this package; the UI only reads the hook.
#ifndef FRAMEWORK_INTERNAL_GRIDLAYOUT_GRIDLAYOUT_H_
#define FRAMEWORK_INTERNAL_GRIDLAYOUT_GRIDLAYOUT_H_

namespace vesk::gridlayout {

using LinkFn = void (*)();

// Installs |fn| as what Link calls; any thread.
void SetLinkHook(LinkFn fn);
// The installed hook, or null.
LinkFn LinkHook();
// Calls the hook when one is installed; any thread.
void Link();

}  // namespace vesk::gridlayout

#endif  // FRAMEWORK_INTERNAL_GRIDLAYOUT_GRIDLAYOUT_H_
