// veldrin: the synthesizer program.
#include <cstdio>

int main() {
    std::puts("veldrin 0.1: the sound engine is being built; there is no audio output, MIDI input or "
              "window yet. Run 'make test' to check what exists so far.");
    return 0;
}
