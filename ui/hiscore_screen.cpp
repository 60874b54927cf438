#include "ui/hiscore_screen.h"

namespace HiscoreScreen {
// No scores are kept, so there is nothing to draw and nothing to let go.
void Draw() {}
void Leave() {}
} // namespace HiscoreScreen
