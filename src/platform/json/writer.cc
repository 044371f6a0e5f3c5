#include "platform/json/writer.h"
