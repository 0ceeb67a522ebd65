// A modal message dialog of the shell, brought to the front over other
// applications' windows.
#pragma once

#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

enum class AlertStyle { informational, warning };

struct ModalAlert {
    AlertStyle style = AlertStyle::informational;
    std::string messageText;
    std::string informativeText;
    // In order; the first is button 0.
    std::vector<std::string> buttons;
    // The button that Return chooses (it also takes the focus).
    size_t defaultButton = 0;
    // The window the dialog belongs to; shown over it when that is visible.
    GtkWidget* parent = nullptr;
};

// Runs the dialog until it is answered. Answers the index of the chosen
// button, or -1 when it was dismissed otherwise (Escape, closed).
int runModalAlert(const ModalAlert& alert);
