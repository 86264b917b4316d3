/*
 * Makes a uniquely named folder under the system's temporary directory and deletes it with its
 * contents when the object goes.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <system_error>

namespace miravo::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "miravo-test-XXXXXX").string();
  // mkdtemp fills in the X's in place; if it fails, path_ stays empty and the destructor removes
  // nothing.
  if (mkdtemp(pattern.data())) path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace miravo::test
