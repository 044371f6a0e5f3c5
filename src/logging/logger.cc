#include "logging/logger.h"
