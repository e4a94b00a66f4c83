#include "projects/InMemoryWorkspaceStateRepository.h"

// Everything is inline; this file anchors the type in the library.
