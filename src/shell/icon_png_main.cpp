// Build helper, not installed: writes the program's icon as a PNG for the desktop's icon theme.
// Usage: quarn-icon-png ICON PNG SIZE
#include <cstdlib>

#include "shell/icon_image.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    return quarn::write_icon_png(argv[1], argv[2], std::atoi(argv[3])) ? 0 : 1;
}
