#include "platform/io/terminal.h"
