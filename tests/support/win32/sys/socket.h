#pragma once

// Under Winsock 2 the BSD socket calls come from winsock2.h.
#include <winsock2.h>
