#include "platform/cmdline/command.h"
