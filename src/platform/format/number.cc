#include "platform/format/number.h"
