#include "errors/exit.h"
