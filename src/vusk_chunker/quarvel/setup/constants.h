// Fixed texts of the module set-up: the settings file and its recognised credentials.
#pragma once

#include "quarvel/run/names.h"

namespace vusk::quarvel::settings {

// Relative on purpose: resolved in the working directory at import, the usual convention.
inline constexpr const char* kSettingsFile = ".env";
// When a module of this name is loaded, the environment is managed elsewhere and the
// settings file is not read.
inline constexpr const char* kGuardModule = "vusk_chunker_env_managed";

// Provider credentials taken from the settings file; the notice names the variable,
// never its value.
inline constexpr const char* kOpenAiKey = "OPENAI_API_KEY";
inline constexpr const char* kAnthropicKey = "ANTHROPIC_API_KEY";
inline constexpr const char* kAzureKey = "AZURE_API_KEY";
inline constexpr const char* kOpenAiNotice = "Loaded OpenAI credential from the settings file: {name}";
inline constexpr const char* kAnthropicNotice =
    "Loaded Anthropic credential from the settings file: {name}";
inline constexpr const char* kAzureNotice = "Loaded Azure credential from the settings file: {name}";

inline constexpr const char* kUnpackError = "need more than 1 value to unpack";

}  // namespace vusk::quarvel::settings
