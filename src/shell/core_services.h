// The core's services as the module's entry received them.
#pragma once

#include "app/user_interface.h"

const CoreServices& core();
void useCoreServices(const CoreServices* services);
