// A core header that reaches up: the layer check must name both includes.
#include "core/note.h"
#include "midi/midi_parser.h"
#include <QString>
