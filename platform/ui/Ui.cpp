#include "platform/ui/Canvas.h"
#include "platform/ui/Text.h"

// The UI components are plain data for now; drawing comes with the renderer.
