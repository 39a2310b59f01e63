// The cards of the settings sections. Each list holds the section's cards in
// display order; the frame renders and searches them (settings_view.h).
#include "app/internal/app/app.h"

namespace orvan::app {

std::vector<settingsCardSpec> App::settingsGeneralCards() { return {}; }
std::vector<settingsCardSpec> App::settingsPlaybackCards() { return {}; }
std::vector<settingsCardSpec> App::settingsSubtitlesCards() { return {}; }
std::vector<settingsCardSpec> App::settingsRemoteCards() { return {}; }
std::vector<settingsCardSpec> App::settingsStorageCards() { return {}; }

}  // namespace orvan::app
