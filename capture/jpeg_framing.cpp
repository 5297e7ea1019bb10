#include "capture/jpeg_framing.h"
