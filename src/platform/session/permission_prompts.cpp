#include "platform/session/permission_prompts.h"

// Placeholders until the prompts land.
void showAccessibilityPrompt() {}
void showScreenRecordingPrompt() {}
