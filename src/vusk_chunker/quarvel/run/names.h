// The names in the chunking module's namespace: the aliases bound at import and the
// module's callables. Every stage reads its libraries through these.
#pragma once

namespace vusk::quarvel::names {

inline constexpr const char* kModuleName = "vusk_chunker.quarvel";

// Aliases of built-ins, bound in this order at import.
inline constexpr const char* kDict = "_dict";
inline constexpr const char* kAny = "_any";
inline constexpr const char* kValueError = "_ValueError";
inline constexpr const char* kSorted = "_sorted";
inline constexpr const char* kSum = "_sum";
inline constexpr const char* kSet = "_set";
inline constexpr const char* kRange = "_range";
inline constexpr const char* kMax = "_max";
inline constexpr const char* kIsinstance = "_isinstance";
inline constexpr const char* kEnumerate = "_enumerate";
inline constexpr const char* kOpen = "_open";
inline constexpr const char* kFloat = "_float";
inline constexpr const char* kInt = "_int";
inline constexpr const char* kLen = "_len";
inline constexpr const char* kPrint = "_print";
inline constexpr const char* kException = "_Exception";
inline constexpr const char* kStr = "_str";

// Aliases of modules and classes. sys, glob and shutil keep their own names.
inline constexpr const char* kOs = "_os";
inline constexpr const char* kSys = "sys";
inline constexpr const char* kJson = "_json";
inline constexpr const char* kRe = "_re";
inline constexpr const char* kGlob = "glob";
inline constexpr const char* kZipfile = "_zipfile";
inline constexpr const char* kShutil = "shutil";
inline constexpr const char* kTempfile = "_tempfile";
inline constexpr const char* kDefaultdict = "_defaultdict";
inline constexpr const char* kLitellm = "_litellm";
inline constexpr const char* kPandas = "_pandas";
inline constexpr const char* kTiktoken = "_tiktoken";
inline constexpr const char* kBeautifulSoup = "_BeautifulSoup";

// The module's callables.
inline constexpr const char* kLoadEnvFile = "load_env_file";
inline constexpr const char* kProcess = "process";
inline constexpr const char* kCompressText = "compress_text";
inline constexpr const char* kEncodeText = "encode_text";
inline constexpr const char* kDecodeTokens = "decode_tokens";
inline constexpr const char* kEstimateTokens = "estimate_tokens";
inline constexpr const char* kGetTokenizer = "get_tokenizer";

}  // namespace vusk::quarvel::names
