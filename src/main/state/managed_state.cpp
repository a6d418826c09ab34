#include "state/managed_state.h"
