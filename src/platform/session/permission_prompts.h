// Stand-ins for the system's permission prompts: desktop notifications.
#pragma once

void showAccessibilityPrompt();
void showScreenRecordingPrompt();
