#include "platform/json/value.h"
