#include "stream/frame_stream.h"
