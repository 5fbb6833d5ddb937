#include "job/Notices.h"

std::atomic<bool> StopRequested{false};
