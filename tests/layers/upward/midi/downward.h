// Includes of floors below and of the standard library pass.
#include <vector>
#include "core/note.h"
#include "platform/timer.h"
