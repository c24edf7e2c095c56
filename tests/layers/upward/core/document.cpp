// A record of the model that asks the open-document registry.
#include "core/document.h"
#include "core/open_documents.h"
