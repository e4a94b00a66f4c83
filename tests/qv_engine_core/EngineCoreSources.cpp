// The engine is its own program; its shared helpers are compiled into this test program too so
// their edge cases can be checked directly.
#include "../../qv-engine/EngineCore.cpp"
#include "../../qv-engine/FileLock.cpp"
#include "../../qv-engine/EngineSession.cpp"
#include "../../qv-engine/Staging.cpp"
