#include "platform/io/output.h"
