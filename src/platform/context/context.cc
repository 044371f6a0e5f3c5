#include "platform/context/context.h"
