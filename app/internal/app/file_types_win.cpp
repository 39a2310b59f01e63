#include "app/internal/app/file_types_win.h"

namespace orvan::app::win {

// The records live in the header as inline variables; this unit makes sure the
// header compiles on its own against the Win32 headers and names each record
// once, so that the program binds all six when it starts.
extern const procRecord* const kFileTypeProcs[6];
const procRecord* const kFileTypeProcs[6] = {&RegCreateKeyExWProc, &RegOpenKeyExWProc, &RegSetValueExWProc,
                                            &RegQueryValueExWProc, &RegCloseKeyProc, &SHChangeNotifyProc};

}  // namespace orvan::app::win
