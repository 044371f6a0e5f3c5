#include "errors/error.h"
