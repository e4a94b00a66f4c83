// See EngineCoreSources.cpp.
#include "../../qv-engine/ProjectFiles.cpp"
