#include "ScriptedWorkspaceSystemActions.h"

// Everything is inline; this file keeps the fake beside its header in the support library.
