#pragma once
// The skin the panel draws with, read from the program manager.

#include <string>
#include <vector>

namespace panel_skin {
// The skin of the page set: the current bank for the preset banks (0..2), the program's stored
// skin in the User bank (3). 0 while there is no program manager.
int current();
// The current program's stored skin (0 while there is no program manager).
int programSkin();
// The suffix of a skinned image: "" for skin 0 (and 3), "_Rev2" for 2, "_Rev1" otherwise.
std::string suffix(int skin);
}  // namespace panel_skin
