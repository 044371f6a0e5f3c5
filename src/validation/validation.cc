#include "validation/validation.h"
