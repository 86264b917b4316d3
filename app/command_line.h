// The command line as the player keeps it: one text, handed to the running
// instance or dispatched after start-up.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace miravo::app {

// The arguments after the program name joined by single spaces (the shell
// has already removed the quotes). A file named relative to `currentFolder`
// is made absolute: the running instance that may receive it has a current
// folder of its own. Commands ("*..."), absolute names and URLs stay as they
// are; a launcher's quote in front is kept in front. Bytes that are not UTF-8
// (a Shift-JIS file name) are kept, so the name reaches open() unchanged
// (platform::Utf8ToUtf16KeepingBytes).
std::u16string CommandLineText(const std::vector<std::string_view>& arguments, std::string_view currentFolder);

// The same for this process: its arguments and its current folder.
std::u16string CommandLineText(int argc, char** argv);

}  // namespace miravo::app
