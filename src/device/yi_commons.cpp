// Placeholder until the device side lands.
#include "device/yi_commons.h"
