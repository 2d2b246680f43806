#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "Platform/ml/MLMultiArray.h"

namespace platform {

// Writes TorchScript modules (TorchScriptEngine::saveScriptModule, which documents the
// arguments). The file is written beside its place and renamed into it, so that a model loaded
// from an earlier file of that name keeps that file's pages.
class ScriptModuleWriter {
public:
    static void save(const std::filesystem::path& path, const std::string& source,
                     std::map<std::string, MLMultiArrayPtr> buffers, const std::set<std::string>& int8LinearWeights);
};

}  // namespace platform
