#include "client/records.h"
