// See EngineCoreSources.cpp.
#include "../../qv-engine/RunStore.cpp"
#include "../../qv-engine/TextModel.cpp"
