# Turns the song-list texts games/catalogs/<code>.txt into one C++ source:
# each file's bytes as a string literal of hex escapes (independent of the
# compiler's source and execution character sets), listed by game code.
#   cmake -DCATALOG_DIR=<folder> -DCATALOG_CODES=SC,FC,... -DOUTPUT=<file.cpp> -P embed_catalogs.cmake
string(REPLACE "," ";" codes "${CATALOG_CODES}")
string(REPEAT "\\\\x[0-9a-f][0-9a-f]" 32 line_bytes)
set(body "")
set(entries "")
set(index 0)
foreach(code IN LISTS codes)
  file(READ "${CATALOG_DIR}/${code}.txt" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR byte_count "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  # 32 bytes per source line (CMake's expressions have no "{n}").
  string(REGEX REPLACE "(${line_bytes})" "\\1\"\n    \"" escaped "${escaped}")
  string(APPEND body "constexpr char kCatalog${index}[] =\n    \"${escaped}\";\n")
  string(APPEND entries "    {\"${code}\", std::string_view(kCatalog${index}, ${byte_count})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}" "// Generated from games/catalogs/*.txt by embed_catalogs.cmake; edit those files instead.
#include \"games/catalog_data.h\"

namespace miravo::games {
namespace {

${body}
constexpr CatalogSource kSources[] = {
${entries}};

}  // namespace

std::span<const CatalogSource> CatalogSources() { return kSources; }

}  // namespace miravo::games
")
