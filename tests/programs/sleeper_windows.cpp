// A program that only waits: the tests copy it to any name (the game's, for one) and start it.
#include <windows.h>

int main() {
    ::Sleep(600'000);
    return 0;
}
